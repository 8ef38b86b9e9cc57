// What the file view decides before the code view sees anything: sizes,
// the language of a file name, wrapping, and where a finding's marker goes.
import { lastSegment } from "../format";
import type { Editor, Finding } from "../records";

export const PROSE = ["markdown", "mdx", "plaintext", "restructuredtext", "asciidoc"];

export const TOO_BIG = ". Too large to show — nothing anybody wrote by hand is this big, so this is generated, vendored, or a mistake. It was still read and still scored.";
export const BINARY = " of binary. Not text, so there is nothing to show.";

export function sizeText(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1048576) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1048576).toFixed(1)} MB`;
}

export interface Language {
  id: string;
  extensions?: string[];
  filenames?: string[];
}

// Names are compared without case on both sides, so "Dockerfile" finds the
// language that lists it.
export function languageOf(path: string, languages: readonly Language[]): string {
  const name = lastSegment(path).toLowerCase();
  const dot = name.lastIndexOf(".");
  const extension = dot > 0 ? name.slice(dot) : null;
  if (extension === ".toml") return "ini";
  const lower = (list: string[] | undefined) => (list ?? []).map((s) => s.toLowerCase());
  const byName = languages.find((l) => lower(l.filenames).includes(name));
  if (byName) return byName.id;
  if (extension !== null) {
    const byExtension = languages.find((l) => lower(l.extensions).includes(extension));
    if (byExtension) return byExtension.id;
  }
  return "plaintext";
}

export function wraps(language: string, preferences: Editor | null): boolean {
  const word = preferences?.wrap ?? "prose";
  if (word === "always") return true;
  if (word === "never") return false;
  return (preferences?.prose ?? PROSE).includes(language);
}

export interface Span {
  startLineNumber: number;
  startColumn: number;
  endLineNumber: number;
  endColumn: number;
}

// Columns are 0-based in a finding and 1-based in the view. Without a column
// the mark runs to the end of its last line, which `lineEnd` gives; a finding
// without a line (0) marks nothing.
export function span(finding: Finding, lineEnd: (line: number) => number): Span | null {
  const [start, end] = Array.isArray(finding.line) ? finding.line : [finding.line, finding.line];
  if (!Number.isInteger(start) || start < 1) return null;
  const last = Number.isInteger(end) && end >= start ? end : start;
  const col = Array.isArray(finding.col) ? finding.col : null;
  return {
    startLineNumber: start,
    startColumn: col ? col[0] + 1 : 1,
    endLineNumber: last,
    endColumn: col ? col[1] + 1 : lineEnd(last),
  };
}

export function isDark(): boolean {
  const theme = document.documentElement.getAttribute("data-theme");
  if (theme === "dark") return true;
  if (theme !== null) return false;
  return window.matchMedia?.("(prefers-color-scheme: dark)").matches ?? false;
}
