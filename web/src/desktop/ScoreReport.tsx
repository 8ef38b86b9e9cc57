import { orderedScores } from "../categories";
import { count, plural } from "../format";
import { ScoreRing } from "../kit/ScoreRing";
import type { Score } from "../records";
import { deduction, firstLine, listedRules, scanGaps, scanLine, skippedText, type Gaps } from "./report";

interface Props {
  score: Score;
  // The files of the current tree: only a finding in one of them is a link.
  entries: ReadonlySet<string>;
  onOpen: (file: string, line: number) => void;
}

export function ScoreReport({ score, entries, onOpen }: Props) {
  const rules = listedRules(score);
  const gaps = scanGaps(score);
  const total = rules.reduce((sum, r) => sum + r.total_findings, 0);
  return (
    <div className="score-report">
      <div className="rings">
        {orderedScores(score.report.scores).map(([category, value]) => (
          <ScoreRing key={category} title={category} score={value} />
        ))}
      </div>
      <p className="scan-line">{scanLine(score)}</p>
      {gaps && <ScanGaps gaps={gaps} />}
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
                  const place = `${f.file}:${line}`;
                  return (
                    <li key={i} className="finding">
                      {entries.has(f.file) ? (
                        <a
                          href="#"
                          className="finding-link"
                          onClick={(e) => {
                            e.preventDefault();
                            onOpen(f.file, line);
                          }}
                        >
                          {place}
                        </a>
                      ) : (
                        <span className="finding-place">{place}</span>
                      )}{" "}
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

function ScanGaps({ gaps }: { gaps: Gaps }) {
  return (
    <details className="scan-gaps">
      <summary>{gaps.summary}</summary>
      <ul className="gaps">
        {gaps.leftOut.map((f) => (
          <li key={`left-out ${f.path}`} className="gap gap-left-out">
            <span className="gap-path">{f.path}</span> <span className="gap-reason">{f.reason}</span>
          </li>
        ))}
        {gaps.damaged.map((f) => (
          <li key={`damaged ${f.path}`} className="gap gap-damaged">
            <span className="gap-path">{f.path}</span> <span className="gap-reason">{skippedText(f.lines)}</span>
          </li>
        ))}
      </ul>
    </details>
  );
}
