// What the score report derives from one score answer.
import { count } from "../format";
import type { Damaged, Finding, LeftOut, Line, ReportRule, Score } from "../records";

export function firstLine(line: Line): number {
  return Array.isArray(line) ? line[0] : line;
}

// Rules that list a finding, largest deduction first; ties keep report order.
export function listedRules(score: Score): ReportRule[] {
  const rules = (score.report.rules ?? []).filter((r) => r.findings.length > 0);
  return rules.map((r, i) => [r, i] as const).sort((a, b) => b[0].deducted - a[0].deducted || a[1] - b[1]).map(([r]) => r);
}

export function deduction(points: number): string {
  return `−${Number.isInteger(points) ? points : points.toFixed(1)}`;
}

export function seconds(ms: number): string {
  return `${(ms / 1000).toFixed(ms < 1000 ? 2 : 1)}s`;
}

export function scanLine(score: Score): string {
  const scan = score.report.scan;
  let line = "";
  if (scan) {
    const took = score.cached ? "unchanged since the last read" : seconds(score.ms);
    line = `${count(scan.files)} files · ${count(scan.lines)} lines · ${took} · jeq ${scan.jeq}`;
  }
  return line + (score.rules !== null ? ` · rules from ${score.rules}` : " · jeq’s default rules");
}

export interface Skipped {
  path: string;
  lines: [number, number][];
}

// What the scan did not measure, or measured in part; null when it read everything.
export interface Gaps {
  summary: string;
  leftOut: LeftOut[];
  damaged: Skipped[];
}

function skipped(entry: Damaged): Skipped {
  if (typeof entry === "string") return { path: entry, lines: [] };
  return { path: entry.path, lines: Array.isArray(entry.lines) ? entry.lines : [] };
}

export function scanGaps(score: Score): Gaps | null {
  const leftOut = score.report.scan?.left_out ?? [];
  const damaged = (score.report.scan?.damaged ?? []).map(skipped);
  if (leftOut.length === 0 && damaged.length === 0) return null;
  return { summary: `${count(leftOut.length)} files not measured · ${count(damaged.length)} measured with parts skipped`, leftOut, damaged };
}

// "skipped lines 3–5, 9"; an older report names no lines.
export function skippedText(lines: [number, number][]): string {
  if (lines.length === 0) return "parts skipped";
  return `skipped lines ${lines.map(([from, to]) => (to > from ? `${from}–${to}` : `${from}`)).join(", ")}`;
}

// How many findings each file of the tree has, across every rule; a finding
// that names no file of the tree (a package, a symbol) counts nowhere.
export function findingsByFile(score: Score | null, entries: ReadonlySet<string>): Map<string, number> {
  const by = new Map<string, number>();
  for (const rule of score?.report.rules ?? [])
    for (const f of rule.findings) if (entries.has(f.file)) by.set(f.file, (by.get(f.file) ?? 0) + 1);
  return by;
}

export function findingsIn(score: Score | null, file: string | null): Finding[] {
  if (!score || file === null) return [];
  const found = (score.report.rules ?? []).flatMap((r) => r.findings.filter((f) => f.file === file));
  return found.sort((a, b) => firstLine(a.line) - firstLine(b.line));
}
