// The score level's arithmetic: the history cut into eras by release, the
// score-change chips of a commit, the analysis time and its tooltip, the
// rules that cost the most, and which rail stop is active.
import type { DatasetAnalysis } from "../dataset";
import type { Rule } from "../rules/quote";
import type { Release, TimelineCommit } from "../sources";

export interface EraEntry {
  commit: TimelineCommit;
  release: Release | null;
}

export interface Era {
  id: string;
  label: string;
  date: string;
  entries: EraEntry[];
}

export const SINCE_RELEASE = "Since the last release";

export function eraId(name: string): string {
  return `era-${name.replace(/[^\p{L}\p{N}_.-]/gu, "-")}`;
}

export function eras(timeline: TimelineCommit[], releases: Release[] | null): Era[] {
  const byCommit = new Map<string, Release>();
  for (const r of releases ?? []) if (r.sha) byCommit.set(r.sha.slice(0, 8), r);
  const out: Era[] = [];
  timeline.forEach((commit, i) => {
    const release = byCommit.get(commit.short) ?? null;
    if (release || i === 0)
      out.push({ id: eraId(release?.tag ?? commit.short), label: release?.tag ?? SINCE_RELEASE, date: commit.date, entries: [] });
    out[out.length - 1].entries.push({ commit, release });
  });
  return out;
}

const LABELS: Record<string, string> = {
  contained: "Contained",
  legible: "Legible",
  modular: "Modular",
  quality: "Quality",
  security: "Security",
};

export interface Chip {
  key: string;
  label: string;
  value: string;
  up: boolean;
  score: number | null;
}

export function chips(delta: Record<string, number> | undefined, scores: Record<string, number> | undefined): Chip[] {
  return Object.entries(delta ?? {})
    .filter(([, v]) => typeof v === "number" && v !== 0)
    .map(([key, v]) => ({
      key,
      label: LABELS[key] ?? key,
      value: v > 0 ? `+${v}` : String(v),
      up: v > 0,
      score: typeof scores?.[key] === "number" ? scores[key] : null,
    }));
}

const isNumber = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

// Milliseconds as seconds: two decimals under 100 ms, else one.
export function seconds(ms: number): string {
  return (ms / 1000).toFixed(ms < 100 ? 2 : 1);
}

export function analysisSeconds(a: DatasetAnalysis): string {
  return isNumber(a.ms) ? seconds(a.ms + (isNumber(a.fetch) ? a.fetch : 0)) : "0.0";
}

export function analysisTooltip(a: DatasetAnalysis): string {
  const pieces: string[] = [];
  if (isNumber(a.fetch) && a.fetch !== 0) pieces.push(`${seconds(a.fetch)}s fetching`);
  if (isNumber(a.ms)) pieces.push(`${seconds(a.ms)}s analysing${isNumber(a.readers) && a.readers > 1 ? ` across ${a.readers} threads` : ""}`);
  if (isNumber(a.held) && a.held !== 0) pieces.push(`${Math.round(a.held / 1_000_000).toLocaleString()} MB per reader`);
  if (typeof a.jeq === "string" && a.jeq !== "") pieces.push(`jeq ${a.jeq}`);
  return pieces.join(" · ");
}

// The three rules that cost the most and have something to show, equal
// costs in report order.
export function firingRules(rules: unknown): Rule[] {
  if (!Array.isArray(rules)) return [];
  return (rules as Rule[])
    .filter((r) => isNumber(r?.deducted) && r.deducted > 0 && Array.isArray(r.findings) && r.findings.length > 0)
    .map((r, i) => [r, i] as const)
    .sort(([a, i], [b, j]) => b.deducted - a.deducted || i - j)
    .slice(0, 3)
    .map(([r]) => r);
}

// `tops` are the stops' card tops from the viewport's top (null when a stop
// has no card); at the document's end the last stop wins.
export function activeStop(tops: (number | null)[], atEnd: boolean): number {
  if (tops.length === 0) return 0;
  if (atEnd) return tops.length - 1;
  let active = 0;
  tops.forEach((top, i) => {
    if (top !== null && top <= 140) active = i;
  });
  return active;
}

// Dates in the reader's locale: numeric day and long month, and the time.
function valid(date: string): Date | null {
  const d = new Date(date);
  return date && !Number.isNaN(d.getTime()) ? d : null;
}

export function dayMonth(date: string): string {
  return valid(date)?.toLocaleDateString(undefined, { day: "numeric", month: "long" }) ?? "";
}

export function when(date: string): string {
  const d = valid(date);
  return d ? `${dayMonth(date)} at ${d.toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit" })}` : "";
}
