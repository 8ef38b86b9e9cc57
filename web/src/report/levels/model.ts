// The level views' cuts through a Dataset, kept apart from their drawing so
// that each rule can be checked on its own.
import type { DatasetEffect, DatasetFunction, DatasetType } from "../dataset";

export const TYPE_LIMIT = 120;
export const FUNCTION_LIMIT = 40;

const count = (n: number) => n.toLocaleString();

export interface ProcessRow {
  to: string;
  sites: number;
  first: DatasetEffect;
}

// Programs with more sites first; equal counts stay in the order first met
// (the sort is stable and the map keeps insertion order).
export function processRows(effects: DatasetEffect[]): ProcessRow[] {
  const rows = new Map<string, ProcessRow>();
  for (const e of effects) {
    if (e.k !== "spawns") continue;
    const row = rows.get(e.to);
    if (row) row.sites += 1;
    else rows.set(e.to, { to: e.to, sites: 1, first: e });
  }
  return [...rows.values()].sort((a, b) => b.sites - a.sites);
}

export function envChips(effects: DatasetEffect[]): { name: string; reads: number }[] {
  const reads = new Map<string, number>();
  for (const e of effects) if (e.k === "reads_env") reads.set(e.to, (reads.get(e.to) ?? 0) + 1);
  return [...reads].map(([name, n]) => ({ name, reads: n })).sort((a, b) => b.reads - a.reads);
}

export type NameSource = { via: "env"; src: string; variable: string } | { via: "fn"; src: string } | { via: "unresolved" } | { via: "literal" };

// The stored attributes are copied as the extractor wrote them, so they are
// read as text whatever they hold.
const stored = (v: unknown) => (v === undefined || v === null ? "" : String(v));

export function nameSource(e: DatasetEffect): NameSource {
  if (e.via === "env") return { via: "env", src: stored(e.src), variable: stored(e.env).split(",")[0] };
  if (e.via === "fn") return { via: "fn", src: stored(e.src) };
  if (e.via === "unresolved") return { via: "unresolved" };
  return { via: "literal" };
}

// crates/a/src/lib.rs reads src/lib.rs; a path of two segments or fewer stays whole.
export function shortFilePath(path: string): string {
  const rest = path.split("/").slice(2).join("/");
  return rest === "" ? path : rest;
}

// Percent of the largest, never below 3 so a tiny crate still shows a bar.
export function barWidth(lines: number, largest: number): number {
  return Math.max(3, Math.round((lines / Math.max(1, largest)) * 100));
}

export function byLines<T extends { lines: number }>(list: T[]): T[] {
  return [...list].sort((a, b) => b.lines - a.lines);
}

export interface Marked<T> {
  item: T;
  marked: boolean;
}

// Entries named by the focus go first, in the order they had; without such
// an entry the list stays as it is.
export function applyFocus<T extends { name: string }>(list: T[], focus: string | null): Marked<T>[] {
  const hit = (x: T) => focus !== null && x.name === focus;
  return [...list.filter(hit).map((item) => ({ item, marked: true })), ...list.filter((x) => !hit(x)).map((item) => ({ item, marked: false }))];
}

export function typeRows(types: DatasetType[], focus: string | null): Marked<DatasetType>[] {
  const used = [...types].sort((a, b) => b.uses - a.uses);
  return applyFocus(used, focus).slice(0, TYPE_LIMIT);
}

export function typesFooter(inScope: number): string {
  return `${count(inScope)} shown${inScope > TYPE_LIMIT ? ` (first ${TYPE_LIMIT})` : ""}.`;
}

export function functionCards(functions: DatasetFunction[], focus: string | null): Marked<DatasetFunction>[] {
  return applyFocus(functions, focus).slice(0, FUNCTION_LIMIT);
}

export function functionsFooter(inScope: number): string {
  return `${count(inScope)} in scope${inScope > FUNCTION_LIMIT ? `, first ${FUNCTION_LIMIT} shown` : ""}.`;
}

export function fieldsText(fields: [string, string][]): string {
  return fields.length === 0 ? "—" : fields.slice(0, 4).map(([name, type]) => `${name}: ${type}`).join(", ");
}

export function signature(fn: DatasetFunction): string {
  const params = fn.p.map(([name, type]) => `${name}: ${type}`).join(", ");
  return `fn ${fn.name}(${params})${fn.r ? ` -> ${fn.r[0]}` : ""}`;
}

export interface PartRow {
  // "slot": the parameter's name or the return's arrow; "nested": a type argument.
  kind: "slot" | "nested";
  label: string;
  type: string;
  owner: string | null;
}

export function partRows(fn: DatasetFunction): PartRow[] {
  const slot = (label: string, written: string, parts: DatasetFunction["p"][number][2]): PartRow[] =>
    parts.map(([base, owner, depth]) =>
      depth === 0 ? { kind: "slot", label, type: written, owner } : { kind: "nested", label: `└ ${base}`, type: base, owner },
    );
  const rows = fn.p.flatMap(([name, written, parts]) => slot(name, written, parts));
  if (fn.r) rows.push(...slot("→", fn.r[0], fn.r[1]));
  return rows;
}

export const LEVEL_TEXTS = {
  system: {
    heading: "What it touches outside itself",
    intro: "Every process, variable and capability the binaries can reach. The only elevation small enough to read whole.",
  },
  crates: {
    grid: "Sized by lines, badged by what each reaches. Selecting one scopes every elevation below.",
    graph: "Which crate draws on which. Drag a node to arrange it, drag the background to pan, and the gear tunes the physics.",
  },
  types: "Declarations this repository owns, ordered by how often they appear in a signature. A type used nowhere is not necessarily dead, but it is not part of any contract.",
  functions: "Signatures with the crate that owns each type underneath. Showing those that carry an effect, return an unstructured error, or take three or more parameters —",
} as const;

export function filesIntro(scope: string | null): string {
  return `${scope !== null ? `In ${scope}. ` : ""}Ordered by size. Selecting one scopes Types and Functions.`;
}

export function functionsIntro(notable: number, total: number): string {
  return `${LEVEL_TEXTS.functions} ${count(notable)} of ${count(total)}.`;
}
