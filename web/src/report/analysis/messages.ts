// What the page, the coordinator and the readers post to each other.

// The page's request to the coordinator; it carries no "type".
export interface AnalysisRequest {
  repo: string;
  sha: string;
  wasm: string;
  readers?: number;
}

export interface Steps {
  parse: number;
  union?: number;
  resolve?: number;
  sharedKB?: number;
  factsKB?: number;
  collect?: number;
  fold?: number;
  quote?: number;
}

// The outcome of one analysis: the body of "done" and of a dataset cache entry.
export interface AnalysisResult {
  json: string;
  ms: number;
  fetch: number;
  readers: number;
  held: number;
  folding?: number;
  steps?: Steps;
}

export type Phase = "listing" | "fetching" | "analysing";
export type Note = "merging" | "collecting" | "scoring";

export interface Stage {
  type: "stage";
  phase: Phase;
  done: number;
  total: number;
  cached: number;
  note?: Note;
}

export type ToPage =
  | Stage
  | { type: "want"; readers: number }
  | ({ type: "done" } & AnalysisResult)
  | { type: "error"; message: string };

export interface ReadersAnswer {
  type: "readers";
  ports: MessagePort[];
}

// A tree entry: GitHub's, or the proxy's form of it.
export interface TreeEntry {
  path: string;
  sha?: string;
  type?: string;
}

export interface Listing {
  sha: string;
  truncated: boolean;
  files: TreeEntry[];
}

export interface FetchedFile {
  path: string;
  blob: string;
  content: string;
}

export interface SourceFile {
  path: string;
  content: string;
}

// Coordinator to reader.
export type Order =
  | { type: "fetch"; repo: string; sha: string; files: TreeEntry[]; wasm: string; lanes: number }
  | { type: "parse"; repo: string; metadata: string; manifests: SourceFile[] }
  | { type: "emit"; shared: ArrayBuffer }
  | { type: "quote"; report: string };

// Reader to coordinator. "skipped" counts the downloads of the slice that
// answered a failure status, so the coordinator knows the result is partial.
export type Reply =
  | { type: "fetching"; done: number; total: number; cached: number; skipped: number }
  | { type: "parsing"; total: number }
  | { type: "parsed"; done: number }
  | { type: "gathered"; shared: ArrayBuffer; held: number }
  | { type: "facts"; bytes: ArrayBuffer }
  | { type: "quoted"; report: string }
  | { type: "error"; message: string };

// The plain text of anything thrown.
export function failureText(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

// A worker's own global scope, which the page's DOM types do not describe.
export interface WorkerScope {
  postMessage(message: unknown, transfer?: Transferable[]): void;
  addEventListener(type: "message", listener: (event: MessageEvent) => void): void;
  location: { href: string };
  navigator: { hardwareConcurrency?: number; deviceMemory?: number };
}

export const scope = globalThis as unknown as WorkerScope;
