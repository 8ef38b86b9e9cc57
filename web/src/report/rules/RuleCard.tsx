// One rule of the score report as read at one commit: what it measured and
// cost, what it describes and how to remedy it, its findings, and the source
// around the chosen one.
import { useEffect, useId, useState } from "react";
import { RULES_DOCS_HOST } from "../endpoints";
import { isFilePath, keptLines, rawLines } from "../sources";
import { CodeQuote } from "./CodeQuote";
import { deduction, excerpt, findingCount, findingLabel, located, measurement, origin, viewOptions, type Rule, type RuleSettings, type ViewKey } from "./quote";
import "./rules.css";

export function RuleTooltip({ displayId, rule, settings, language, quiet }: { displayId: string; rule: Rule; settings: RuleSettings | null; language: string; quiet: boolean }) {
  const [hover, setHover] = useState(false);
  const [focus, setFocus] = useState(false);
  const panelId = useId();
  const open = hover || focus;
  return (
    <span className="r-rule-tip" onMouseEnter={() => setHover(true)} onMouseLeave={() => setHover(false)}>
      <button
        type="button"
        className="r-rule-id"
        data-quiet={quiet ? "true" : "false"}
        data-jeq="rule-id"
        aria-describedby={panelId}
        aria-expanded={open}
        onFocus={() => setFocus(true)}
        onBlur={() => setFocus(false)}
      >
        {`[${displayId}]`}
      </button>
      <span className="r-rule-panel" id={panelId} role="tooltip" hidden={!open} data-jeq="rule-tooltip">
        <b className="r-rule-panel-id">{`[${displayId}]`}</b>
        <span>{rule.describes}</span>
        <span>{`category ${rule.category} · weight ${rule.weight}`}</span>
        {settings && <span>{`free below ${settings.free} · full at ${settings.full} · ${origin(settings.source)}`}</span>}
        {settings &&
          Object.entries(settings.params ?? {}).map(([name, value]) => (
            <span key={name} className="r-rule-param">{`${name} ${value}`}</span>
          ))}
        {settings?.source === "default" && <code className="r-rule-command">{`jeq config set ${rule.rule}.full ${settings.full}`}</code>}
        <span className="r-rule-docs">{`${RULES_DOCS_HOST}/${language}/${rule.rule}`}</span>
      </span>
    </span>
  );
}

export function FindingStrip({ rule, chosen, choose }: { rule: Rule; chosen: number; choose: (index: number) => void }) {
  const [expanded, setExpanded] = useState(false);
  const findings = rule.findings;
  const shown = expanded ? findings : findings.slice(0, Math.max(8, chosen + 1));
  const rest = findings.length - shown.length;
  const unlisted = rule.total_findings - findings.length;
  return (
    <div className="r-strip" data-jeq="findings">
      <span className="r-strip-count">{findingCount(rule.total_findings)}</span>
      {shown.map((f, i) => (
        <button key={i} type="button" className="r-strip-finding" aria-pressed={i === chosen} onClick={() => choose(i)}>
          {findingLabel(f)}
        </button>
      ))}
      {rest > 0 && (
        <button type="button" className="r-strip-more" data-jeq="more" onClick={() => setExpanded(true)}>
          {`+ ${rest} more`}
        </button>
      )}
      {unlisted > 0 && <span className="r-strip-unlisted" data-jeq="unlisted">{`… ${unlisted} not listed`}</span>}
    </div>
  );
}

// The lines of one file at one commit: those already kept at once, else
// those of the shared request once it answers; a late answer is dropped.
function useFileLines(repo: string | null, commit: string | null, path: string | null): { lines: string[] | null; pending: boolean } {
  const key = repo && commit && path ? JSON.stringify([repo, commit, path]) : null;
  const [answer, setAnswer] = useState<{ key: string; lines: string[] | null } | null>(null);
  const kept = repo && commit && path ? keptLines(repo, commit, path) : null;
  const wanted = key !== null && kept === null && isFilePath(path as string);
  useEffect(() => {
    if (!wanted || !repo || !commit || !path) return;
    let live = true;
    void rawLines(repo, commit, path).then((lines) => live && setAnswer({ key: key as string, lines }));
    return () => {
      live = false;
    };
  }, [wanted, key, repo, commit, path]);
  if (kept) return { lines: kept, pending: false };
  if (answer && answer.key === key) return { lines: answer.lines, pending: false };
  return { lines: null, pending: wanted };
}

export function RuleCard({ rule, settings, repository, commit }: { rule: Rule; settings: RuleSettings | null; repository: string | null; commit: string | null }) {
  const [chosen, setChosen] = useState(0);
  const [view, setView] = useState<ViewKey>("line");
  const language = rule.language || "rust";
  const displayId = `${language}/${rule.rule}`;
  const deducts = rule.deducted > 0;
  const finding = rule.findings[chosen] ?? rule.findings[0] ?? null;
  const { lines, pending } = useFileLines(repository, commit, finding?.file ?? null);
  const options = finding ? viewOptions(finding, lines) : [];
  const current = options.some((o) => o.key === view) ? view : "line";
  const shown = excerpt(finding, current, lines);
  const mark = finding && located(finding) ? { line: finding.line as number, col: finding.col, note: finding.what } : null;

  return (
    <article className="r-rule" data-jeq="rule" data-rule={rule.rule} data-deducts={deducts ? "true" : "false"}>
      <div className="r-rule-head">
        <RuleTooltip displayId={displayId} rule={rule} settings={settings} language={language} quiet={!deducts} />
        <span className="r-rule-measure" data-jeq="measure">
          {measurement(rule, settings)}
        </span>
        <span className="r-rule-cost" data-jeq="deduction">
          {deduction(rule)}
        </span>
      </div>
      <p className="r-rule-describes">{rule.describes}</p>
      {deducts && rule.remedy && (
        <p className="r-rule-remedy" data-jeq="remedy">
          {rule.remedy}
        </p>
      )}
      {finding && (
        <>
          <FindingStrip
            rule={rule}
            chosen={chosen}
            choose={(i) => {
              setChosen(i);
              setView("line");
            }}
          />
          {shown ? (
            <>
              <div className="r-rule-views" data-jeq="views">
                {options.map((o) => (
                  <button key={o.key} type="button" className="r-rule-view" data-view={o.key} aria-pressed={o.key === current} onClick={() => setView(o.key)}>
                    <span className="r-rule-view-label">{o.label}</span> <span className="r-rule-view-note">{o.note}</span>
                  </button>
                ))}
                {pending && (
                  <span className="r-rule-pending" data-jeq="pending">
                    reading the file…
                  </span>
                )}
              </div>
              <CodeQuote lines={shown.lines} first={shown.first} mark={mark} language={language} maxHeight={current === "file" ? 520 : 340} />
            </>
          ) : (
            <p className="r-rule-what" data-jeq="what">
              {finding.what}
            </p>
          )}
        </>
      )}
    </article>
  );
}
