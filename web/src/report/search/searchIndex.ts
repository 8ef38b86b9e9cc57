// What the search dialog finds: one entry per crate, file, type and notable
// function of a dataset, and a ranking of them against a typed query that
// knows word starts and camel-case humps. Plain functions, so a keystroke's
// work can be measured and checked outside the page.
import type { Dataset } from "../dataset";
import type { Level } from "../view";

export type Kind = "crate" | "file" | "type" | "function";

export const KINDS: Kind[] = ["crate", "file", "type", "function"];

export interface Place {
  pkg: string | null;
  file: string | null;
  level: Level;
  focus?: string;
}

export interface Entry {
  kind: Kind;
  name: string;
  lower: string;
  initials: string;
  where: string;
  note: string;
  key: string;
  rank: number;
  go: Place;
}

export interface SearchIndex {
  entries: Entry[];
  counts: Record<Kind, number>;
  totals: Record<Kind, number>;
}

export interface Hit {
  entry: Entry;
  index: number;
  score: number;
}

const BONUS: Record<Kind, number> = { crate: 30, type: 12, function: 8, file: 0 };
const MOST = 24;
const WEAK = Math.max(4, Math.round(MOST / 4));

const SPACE = /\s/;
const isSeparator = (c: string | undefined) =>
  c !== undefined && (c === "_" || c === "-" || c === ":" || c === "/" || c === "." || c === " " || (c <= "\r" ? c >= "\t" : c > "~" && SPACE.test(c)));
const isUpper = (c: string | undefined) => c !== undefined && c >= "A" && c <= "Z";
const isAlnum = (c: string) => (c >= "a" && c <= "z") || isUpper(c) || (c >= "0" && c <= "9");

// The letters that start its words: after a separator, or an upper-case
// letter that ends a lower-case run (so an acronym counts once).
export function initials(name: string): string {
  let out = "";
  for (let i = 0; i < name.length; i++) {
    const c = name[i];
    if (!isAlnum(c)) continue;
    if (i === 0 || isSeparator(name[i - 1]) || (isUpper(c) && !isUpper(name[i - 1]))) out += c.toLowerCase();
  }
  return out;
}

// One formatter for the whole index: a formatter per number is slow over
// tens of thousands of entries.
const grouping = new Intl.NumberFormat();
const count = (n: number) => grouping.format(n);

const weight = (n: number) => Math.min(24, 7 * Math.log10(Math.max(n, 0) + 1));

export function buildIndex(data: Dataset): SearchIndex {
  const entries: Entry[] = [];
  const add = (kind: Kind, name: string, where: string, note: string, key: string, rank: number, go: Place) =>
    entries.push({ kind, name, lower: name.toLowerCase(), initials: initials(name), where, note, key, rank, go });
  const pkgName = new Map(data.packages.map((p) => [p.id, p.name]));
  for (const p of data.packages) add("crate", p.name, `${count(p.files)} files`, `${count(p.lines)} lines`, p.id, weight(p.lines), { pkg: p.name, file: null, level: "L3" });
  for (const f of data.files) {
    const pkg = f.pkg === null ? null : (pkgName.get(f.pkg) ?? null);
    add("file", f.path, pkg ?? "", `${count(f.lines)} lines`, f.id, weight(f.lines), { pkg, file: f.path, level: "L4" });
  }
  for (const t of data.types) {
    add("type", t.name, t.pkg ?? "", t.uses > 0 ? `${count(t.uses)} uses` : t.k, t.id, weight(4 * t.uses), { pkg: t.pkg, file: t.file, level: "L4", focus: t.name });
  }
  for (const f of data.functions) {
    const note = f.eff.length === 1 ? "1 effect" : f.eff.length > 0 ? `${f.eff.length} effects` : `${f.p.length} params`;
    add("function", f.name, f.pkg ?? "", note, f.id, weight(f.lines), { pkg: f.pkg, file: f.file, level: "L5", focus: f.name });
  }
  const counts = { crate: data.packages.length, file: data.files.length, type: data.types.length, function: data.functions.length };
  const totals = { ...counts, type: data.totals?.types ?? counts.type, function: data.totals?.functions ?? counts.function };
  return { entries, counts, totals };
}

// The query as matched: case and white space do not count.
export const normalQuery = (raw: string) => raw.toLowerCase().replace(/\s+/g, "");

// How well an entry matches a normalised query; 0 is no match, above 300 is
// a match of the whole query in one piece.
export function matchScore(e: Entry, q: string): number {
  const { lower, name } = e;
  if (lower === q) return 1000;
  if (lower.startsWith(q)) return 800 - Math.min(lower.length - q.length, 60);
  if (q.length >= 2 && e.initials.startsWith(q)) return 640 - Math.min(e.initials.length - q.length, 40);
  const p = lower.indexOf(q);
  if (p > 0) return (isSeparator(lower[p - 1]) ? 560 : 420) - Math.min(p, 40);
  // Scattered letters count only where each starts a word or follows the
  // one before it.
  const humps = lower.length === name.length;
  let cursor = 0;
  let run = 0;
  for (let i = 0; i < q.length; i++) {
    const at = lower.indexOf(q[i], cursor);
    if (at < 0) return 0;
    const consecutive = i > 0 && at === cursor;
    const start = at === 0 || isSeparator(lower[at - 1]) || (humps && isUpper(name[at]) && !isUpper(name[at - 1]));
    if (!consecutive && !start) return 0;
    if (consecutive) run++;
    cursor = at + 1;
  }
  return 200 + Math.min(6 * run, 90);
}

type Order = (a: Hit, b: Hit) => boolean;

const byTotal: Order = (a, b) =>
  a.score > b.score || (a.score === b.score && (a.entry.name.length < b.entry.name.length || (a.entry.name.length === b.entry.name.length && a.index < b.index)));
// Offered in index order, so a tie stays behind the earlier entry.
const byRank: Order = (a, b) => a.score > b.score;

// Keeps the best `room` hits in order, at constant work per offered hit.
function keepBest(list: Hit[], hit: Hit, room: number, before: Order): void {
  if (list.length === room && !before(hit, list[room - 1])) return;
  let i = list.length === room ? room - 1 : list.length;
  list[i] = hit;
  while (i > 0 && before(hit, list[i - 1])) {
    list[i] = list[i - 1];
    list[--i] = hit;
  }
}

function largest(entries: Entry[], kind: Kind, n: number): Hit[] {
  const best: Hit[] = [];
  entries.forEach((entry, index) => {
    if (entry.kind === kind) keepBest(best, { entry, index, score: entry.rank }, n, byRank);
  });
  return best;
}

export function rankHits(index: SearchIndex, raw: string): Hit[] {
  const q = normalQuery(raw);
  if (q === "") return [...largest(index.entries, "crate", 5), ...largest(index.entries, "type", 5)].slice(0, MOST);
  const strong: Hit[] = [];
  const weak: Hit[] = [];
  const { entries } = index;
  for (let i = 0; i < entries.length; i++) {
    const entry = entries[i];
    const m = matchScore(entry, q);
    if (m === 0) continue;
    const hit = { entry, index: i, score: m + BONUS[entry.kind] + entry.rank };
    if (m > 300) keepBest(strong, hit, MOST, byTotal);
    else keepBest(weak, hit, WEAK, byTotal);
  }
  return [...strong, ...weak].slice(0, MOST);
}

const WORDS: Record<Kind, string> = { crate: "crates", file: "files", type: "types", function: "functions" };

// "12 crates", "40 of 900 functions": a total shows where it is larger.
export function footerCounts(index: SearchIndex): string[] {
  return KINDS.map((k) => {
    const n = index.counts[k];
    const total = index.totals[k];
    return `${count(n)}${total > n ? ` of ${count(total)}` : ""} ${WORDS[k]}`;
  });
}

// Said after a miss when the dataset lists only some of the functions.
export function functionsHint(index: SearchIndex): string | null {
  const { function: n } = index.counts;
  const { function: total } = index.totals;
  if (total <= n) return null;
  return ` Functions are searchable where they carry an effect, return an unstructured error, or take three or more parameters — ${count(n)} of ${count(total)}.`;
}

const TEXT_INPUT = /^(|text|search|url|tel|email|password|number|date|datetime-local|month|time|week)$/;

// Whether a key press anywhere on the page opens the dialog: the command or
// control key with "k" even while typing, "/" only outside text fields.
export function opensSearch(e: { key: string; metaKey: boolean; ctrlKey: boolean }, target: { tagName?: string; type?: string; isContentEditable?: boolean } | null): boolean {
  if (e.key.toLowerCase() === "k" && (e.metaKey || e.ctrlKey)) return true;
  if (e.key !== "/" || e.metaKey || e.ctrlKey) return false;
  if (!target) return true;
  const typing = target.isContentEditable === true || target.tagName === "TEXTAREA" || (target.tagName === "INPUT" && TEXT_INPUT.test((target.type ?? "").toLowerCase()));
  return !typing;
}
