// The report's document for one commit, as the engine writes it.
import type { AnalysisResult } from "./analysis/messages";

export type { AnalysisResult };

export type EffectCounts = Record<string, number>;

export interface DatasetAnalysis {
  fetch?: number | null;
  jeq?: string;
  ms?: number | null;
  readers?: number;
  held?: number;
}

export interface DatasetPackage {
  bins: string[];
  deps: string[];
  eff: EffectCounts;
  ext: number;
  files: number;
  id: string;
  lines: number;
  name: string;
}

export interface DatasetFile {
  eff: EffectCounts;
  id: string;
  lines: number;
  n: number;
  path: string;
  pkg: string | null;
}

export type DatasetPart = [string, string | null, number];

export interface DatasetType {
  fields: [string, string][];
  file: string | null;
  id: string;
  k: string;
  lines: number;
  name: string;
  pkg: string | null;
  uses: number;
}

export interface DatasetFunction {
  eff: string[];
  file: string | null;
  id: string;
  k: string;
  lines: number;
  name: string;
  p: [string, string, DatasetPart[]][];
  pkg: string | null;
  r: [string, DatasetPart[]] | null;
}

export interface DatasetEffect {
  env?: unknown;
  file: string;
  form?: unknown;
  k: string;
  line: number;
  pkg: string | null;
  src?: unknown;
  sym: string;
  to: string;
  via?: unknown;
}

export interface DatasetTotals {
  edges: number;
  functions: number;
  lines: number;
  nodes: number;
  notable: number;
  types: number;
}

export interface Dataset {
  analysis: DatasetAnalysis;
  branch: string;
  commits_url: string | null;
  effects: DatasetEffect[];
  files: DatasetFile[];
  functions: DatasetFunction[];
  history: unknown;
  packages: DatasetPackage[];
  remote: string | null;
  repo: string;
  score: Record<string, unknown>;
  totals: DatasetTotals;
  types: DatasetType[];
}

const num = (v: unknown, fallback: number) => (typeof v === "number" && Number.isFinite(v) ? v : fallback);

// The Dataset of an entry with the entry's own timings in place of the
// engine's analysis record; a failure document gives its text.
export function datasetOf(result: Partial<AnalysisResult>): Dataset | { error: string } {
  const parsed: unknown = JSON.parse(String(result.json));
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) throw new Error("the dataset is not an object");
  const doc = parsed as Record<string, unknown>;
  if ("error" in doc) return { error: String(doc.error) };
  const own = (doc.analysis ?? {}) as DatasetAnalysis;
  doc.analysis = {
    ms: num(result.ms, 0),
    jeq: typeof own.jeq === "string" ? own.jeq : "",
    fetch: num(result.fetch, 0),
    readers: num(result.readers, 1),
    held: num(result.held, 0),
  };
  return doc as unknown as Dataset;
}
