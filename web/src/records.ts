// The records the native side answers, as the page reads them.

export type TerminalDock = "bottom" | "right";

export interface Settings {
  theme: string;
  watch: boolean;
  only_changed: boolean;
  onboarded: boolean;
  language: string;
  mcp: string[];
  terminal_dock: TerminalDock;
  [other: string]: unknown;
}

export type Scores = Record<string, number>;

export interface Recent {
  path: string;
  at: number;
  name: string;
  scores?: Scores;
  scored_at?: number;
}

export type EntryChange = "added" | "modified" | "deleted" | "same";

export interface Entry {
  path: string;
  blob: string | null;
  change: EntryChange;
  bytes: number;
}

export interface Tree {
  root: string;
  id: string;
  head: string | null;
  branch: string | null;
  entries: Entry[];
  added: number;
  modified: number;
  deleted: number;
  clean: boolean;
  ms: number;
}

// The engine writes a line as one number; older reports carry a [start, end] pair.
export type Line = number | [number, number];

export interface Finding {
  what: string;
  file: string;
  line: Line;
  col?: [number, number];
  [other: string]: unknown;
}

export interface ReportRule {
  rule: string;
  category: string;
  describes: string;
  remedy: string;
  weight: number;
  deducted: number;
  capped: boolean;
  total_findings: number;
  findings: Finding[];
}

// A file of the snapshot that was not measured, and why.
export interface LeftOut {
  path: string;
  reason: string;
}

// A file measured with parts skipped: a bare path from older engines, or the
// path with the skipped line ranges.
export type Damaged = string | { path: string; lines?: [number, number][] };

export interface Report {
  scores?: Scores;
  scan?: { files: number; lines: number; ms: number; jeq: string; left_out?: LeftOut[]; damaged?: Damaged[] };
  rules?: ReportRule[];
  [other: string]: unknown;
}

export interface Score {
  id: string;
  report: Report;
  ms: number;
  cached: boolean;
  rules: string | null;
}

export interface ReadFile {
  path: string;
  text: string | null;
  bytes: number;
  binary: boolean;
  too_big: boolean;
  lines: number;
}

export interface Project {
  path: string;
  only_changed: boolean;
  rules_decided: boolean;
  rules_tracked: boolean;
  [other: string]: unknown;
}

export interface Tracking {
  [key: string]: unknown;
}

export interface Rules {
  [key: string]: unknown;
}

export interface Change {
  rule: string;
  field: string;
  before: string;
  after: string;
  direction: "tighter" | "looser" | "unclear";
  why: string;
}

export type Origin = "project" | "global" | "env" | "default";

export interface InForce {
  name: string;
  category: string;
  language: string;
  describes: string;
  remedy: string;
  weight: number;
  free: number;
  full: number;
  enabled: boolean;
  params: Record<string, number>;
  origin: Origin;
}

export interface Moved {
  changes: Change[];
  tightens: boolean;
  source: string;
}

export interface Editor {
  wrap: string;
  prose: string[];
  tab_size: number;
}

export interface Serving {
  running: boolean;
  url: string;
  trouble: string | null;
}

export interface Agent {
  command: string;
  label: string;
  path: string | null;
}

export interface Configured {
  command: string;
  ok: boolean;
  said: string;
  ran: string;
}

export interface UsageWindow {
  label: string;
  used_percent: number | null;
  resets_at: number | null;
}

export interface Usage {
  provider: string;
  source: "session" | "status_line" | "cache" | "unavailable";
  observed_at: number | null;
  windows: UsageWindow[];
}

export interface Identity {
  account: number;
  login?: string | null;
  name?: string | null;
  avatar?: string | null;
}

export interface AccountView {
  status: "signed_out" | "pending" | "expired" | "signed_in" | "unavailable";
  awaiting_browser?: boolean | null;
  identity?: Identity | null;
  repos?: { owner: string; name: string; host: string; [other: string]: unknown }[] | null;
  repos_error?: string | null;
  error: string | null;
}
