// What the reader is looking at, and its one written form in the address.

export type Level = "L0" | "L1" | "L2" | "L3" | "L4" | "L5";

export interface ReportView {
  repo: string;
  ref: string | null;
  level: Level;
  pkg: string | null;
  file: string | null;
  focus: string | null;
}

export type ViewChange = Partial<ReportView>;

export const LEVELS: { level: Level; word: string; label: string }[] = [
  { level: "L0", word: "score", label: "Timeline" },
  { level: "L1", word: "system", label: "System" },
  { level: "L2", word: "packages", label: "Crates" },
  { level: "L3", word: "files", label: "Files" },
  { level: "L4", word: "types", label: "Types" },
  { level: "L5", word: "functions", label: "Functions" },
];

const BY_WORD = new Map(LEVELS.map((l) => [l.word, l.level]));
const WORD = new Map(LEVELS.map((l) => [l.level, l.word]));
const SUFFIX: Record<string, Level> = { types: "L4", functions: "L5" };

export function emptyView(repo: string): ReportView {
  return { repo, ref: null, level: "L0", pkg: null, file: null, focus: null };
}

export function sameView(a: ReportView, b: ReportView): boolean {
  return a.repo === b.repo && a.ref === b.ref && a.level === b.level && a.pkg === b.pkg && a.file === b.file && a.focus === b.focus;
}

export function isCommitRef(segment: string): boolean {
  return /^[0-9a-f]{7,40}$/.test(segment);
}

// A segment that is not valid percent-encoding is taken as written.
function decode(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

export function parseView(path: string, fragment: string, fallbackRepo: string): ReportView {
  const hash = fragment.startsWith("#") ? fragment.slice(1) : fragment;
  const segments = path.split("/").filter((s) => s !== "").map(decode);
  if (segments.length < 2) return emptyView(fallbackRepo);
  const view = emptyView(`${segments[0]}/${segments[1]}`);
  if (hash !== "") view.focus = decode(hash);
  let rest = segments.slice(2);
  if (rest.length > 0 && isCommitRef(rest[0])) {
    view.ref = rest[0];
    rest = rest.slice(1);
  }
  if (rest.length === 0) return view;
  let override: Level | null = null;
  if (rest.length > 1 && rest[rest.length - 1] in SUFFIX) {
    override = SUFFIX[rest[rest.length - 1]];
    rest = rest.slice(0, -1);
  }
  const first = rest[0];
  if (first === "packages") {
    view.level = "L2";
    if (rest.length > 1) {
      view.pkg = rest[1];
      view.level = override ?? "L3";
      if (rest[2] === "files" && rest.length > 3) {
        view.file = rest.slice(3).join("/");
        view.level = override ?? "L4";
      }
    }
  } else {
    view.level = BY_WORD.get(first) ?? "L0";
  }
  return view;
}

const encodePart = (part: string) => part.split("/").map(encodeURIComponent).join("/");

export function formatView(view: ReportView): string {
  const parts = [view.repo];
  if (view.ref) parts.push(view.ref);
  if (view.pkg) {
    parts.push("packages", view.pkg);
    if (view.file) parts.push("files", view.file);
    const own: Level = view.file ? "L4" : "L3";
    if (view.level !== own && (view.level === "L4" || view.level === "L5")) parts.push(WORD.get(view.level) as string);
  } else if (view.level !== "L0") {
    parts.push(WORD.get(view.level) as string);
  }
  const path = `/${parts.map(encodePart).join("/")}`;
  return view.focus ? `${path}#${encodeURIComponent(view.focus)}` : path;
}

// The next view of a navigation: the focus clears unless the change names it.
export function applyChange(current: ReportView, change: ViewChange): ReportView {
  return { ...current, focus: null, ...change };
}

export function movesPlace(a: ReportView, b: ReportView): boolean {
  return a.level !== b.level || a.pkg !== b.pkg || a.file !== b.file;
}

export const READERS_KEY = "jeq-readers";

const validReaders = (n: number) => Number.isFinite(n) && n >= 1 && n <= 16;

// Worked out once: a valid "readers" query wins and is kept for the tab's
// session, so later loads without it still use it.
export function workOutReaders(search: string, storage: () => Storage): number | undefined {
  const asked = new URLSearchParams(search).get("readers");
  const n = asked === null || asked.trim() === "" ? NaN : Number(asked);
  if (validReaders(n)) {
    const readers = Math.floor(n);
    try {
      storage().setItem(READERS_KEY, String(readers));
    } catch {
      // Best effort: the override holds for this load anyway.
    }
    return readers;
  }
  try {
    const kept = storage().getItem(READERS_KEY);
    const k = kept === null || kept.trim() === "" ? NaN : Number(kept);
    return validReaders(k) ? Math.floor(k) : undefined;
  } catch {
    return undefined;
  }
}
