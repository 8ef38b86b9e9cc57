// The arithmetic of a rule card and its code quote: the finding's texts,
// which lines an excerpt shows, dedenting with tabs widened, where a column
// mark falls once both are applied, and the highlighter's output cut into lines.

export interface Finding {
  what: string;
  file: string;
  line?: number;
  col?: [number, number];
  text?: string;
  item?: { name: string; kind: string; from: number; to: number };
}

export interface Rule {
  rule: string;
  category: string;
  language?: string;
  describes: string;
  remedy: string;
  value: number;
  weight: number;
  deducted: number;
  capped: boolean;
  total_findings: number;
  findings: Finding[];
}

export interface RuleSettings {
  free: number;
  full: number;
  params?: Record<string, number>;
  source: string;
}

export type ViewKey = "line" | "fn" | "file";

export const TAB = "    ";

export const located = (f: Finding | null): boolean => typeof f?.line === "number" && f.line > 0;

export function measurement(rule: Rule, settings: RuleSettings | null): string {
  const limits = settings ? ` · free below ${settings.free} · full at ${settings.full}` : "";
  return `measured ${Number(rule.value).toFixed(2)}${limits} · max ${rule.weight}`;
}

export function deduction(rule: Rule): string {
  return rule.deducted > 0 ? `\u2212${rule.deducted.toFixed(1)}${rule.capped ? " capped" : ""}` : "no deduction";
}

export function origin(source: string): string {
  return source === "default" ? "jeq's default" : source === "config" ? "set in jeq.json" : "set in this environment";
}

export function findingCount(n: number): string {
  return `${n.toLocaleString()} finding${n === 1 ? "" : "s"}`;
}

// The last two segments of the file, and the line when it has one.
export function findingLabel(f: Finding): string {
  const where = f.file.split("/").slice(-2).join("/");
  return located(f) ? `${where}:${f.line}` : where;
}

export interface ViewOption {
  key: ViewKey;
  label: string;
  note: string;
}

export function viewOptions(f: Finding, lines: string[] | null): ViewOption[] {
  const out: ViewOption[] = [located(f) ? { key: "line", label: "line", note: String(f.line) } : { key: "line", label: "head", note: "first 14" }];
  if (f.item) out.push({ key: "fn", label: f.item.name, note: `${f.item.to - f.item.from + 1} lines` });
  if (lines) out.push({ key: "file", label: "file", note: `${lines.length} lines` });
  return out;
}

export interface Excerpt {
  lines: string[];
  first: number;
}

export function excerpt(f: Finding | null, view: ViewKey, lines: string[] | null): Excerpt | null {
  if (!f) return null;
  if (!lines) return f.text !== undefined && f.text !== "" && located(f) ? { lines: [f.text], first: f.line as number } : null;
  const n = lines.length;
  const line = f.line ?? 0;
  const [from, to] =
    view === "file" ? [1, n] : view === "fn" && f.item ? [f.item.from, f.item.to] : located(f) ? [line - 3, line + 3] : [1, 14];
  const first = Math.max(1, from);
  const last = Math.min(n, to);
  return last < first ? null : { lines: lines.slice(first - 1, last), first };
}

const indentOf = (line: string) => line.length - line.trimStart().length;

// The common indentation of the lines that are not blank, and each line
// without it, tabs shown four spaces wide.
export function dedent(lines: string[]): { lines: string[]; depth: number } {
  const filled = lines.filter((l) => l.trim() !== "");
  const depth = filled.length ? Math.min(...filled.map(indentOf)) : 0;
  return { lines: lines.map((l) => l.slice(depth).replaceAll("\t", TAB)), depth };
}

// Where columns [start, end) of a fetched line fall once it is dedented by
// `depth` and its tabs are widened; none unless end is above start.
export function shownColumns(fetched: string, col: [number, number] | undefined, depth: number): [number, number] | null {
  if (!col || !(col[1] > col[0])) return null;
  const [start, end] = col;
  const p = Math.max(0, start - depth);
  const tabs = [...fetched.slice(depth).slice(0, p)].filter((c) => c === "\t").length;
  const shownStart = p + 3 * tabs;
  return [shownStart, Math.max(shownStart + 1, end - depth + 3 * tabs)];
}

const TAG = /<\/?span\b[^>]*>/g;

// The highlighter's markup as one line each: a span open at a line feed is
// closed there and opened again on the next line, so every line stands alone.
// Only the highlighter's own output comes here, whose text is escaped.
export function splitHighlighted(html: string): string[] {
  const lines: string[] = [];
  const open: string[] = [];
  let current = "";
  let at = 0;
  const text = (piece: string) => {
    const parts = piece.split("\n");
    parts.forEach((part, i) => {
      if (i > 0) {
        lines.push(current + "</span>".repeat(open.length));
        current = open.join("");
      }
      current += part;
    });
  };
  for (const m of html.matchAll(TAG)) {
    text(html.slice(at, m.index));
    const tag = m[0];
    if (tag.startsWith("</")) open.pop();
    else open.push(tag);
    current += tag;
    at = (m.index ?? 0) + tag.length;
  }
  text(html.slice(at));
  lines.push(current + "</span>".repeat(open.length));
  return lines;
}
