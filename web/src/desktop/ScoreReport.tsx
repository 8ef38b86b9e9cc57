import { orderedScores } from "../categories";
import { count, plural } from "../format";
import { ScoreRing } from "../kit/ScoreRing";
import type { Score } from "../records";
import { deduction, firstLine, listedRules, scanLine } from "./report";

export function ScoreReport({ score, onOpen }: { score: Score; onOpen: (file: string, line: number) => void }) {
  const rules = listedRules(score);
  const total = rules.reduce((sum, r) => sum + r.total_findings, 0);
  return (
    <div className="score-report">
      <div className="rings">
        {orderedScores(score.report.scores).map(([category, value]) => (
          <ScoreRing key={category} title={category} score={value} />
        ))}
      </div>
      <p className="scan-line">{scanLine(score)}</p>
      {rules.length === 0 ? (
        <p className="nothing-found">Nothing in force found anything. Every rule ran; none of them had a complaint.</p>
      ) : (
        <>
          <h2 className="findings-head">
            {`${count(total)} ${plural(total, "finding", "findings")} · ${rules.length} ${plural(rules.length, "rule", "rules")}`}
          </h2>
          {rules.map((rule) => (
            <section key={rule.rule} className="rule" data-rule={rule.rule}>
              <div className="rule-head">
                <span className="rule-id">{rule.rule}</span>
                <span className="rule-category">{rule.category}</span>
                <span className="rule-deducted">
                  <span title="points off this category">{deduction(rule.deducted)}</span>
                  {rule.capped && <span title="the deduction hit its ceiling"> (capped)</span>}
                </span>
              </div>
              <p className="rule-describes">{rule.describes}</p>
              <ul className="findings">
                {rule.findings.map((f, i) => {
                  const line = firstLine(f.line);
                  return (
                    <li key={i} className="finding">
                      <a
                        href="#"
                        className="finding-link"
                        onClick={(e) => {
                          e.preventDefault();
                          onOpen(f.file, line);
                        }}
                      >
                        {`${f.file}:${line}`}
                      </a>{" "}
                      <span className="finding-what">{f.what}</span>
                    </li>
                  );
                })}
              </ul>
              {rule.total_findings > rule.findings.length && (
                <p className="more">{`and ${rule.total_findings - rule.findings.length} more`}</p>
              )}
              <p className="rule-remedy">{rule.remedy}</p>
            </section>
          ))}
        </>
      )}
    </div>
  );
}
