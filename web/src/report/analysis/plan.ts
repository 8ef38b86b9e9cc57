// How an analysis is split: how many readers, which sources each one reads,
// and how many downloads each runs at once.

// Above this many sources one engine instance no longer suffices.
export const ONE_INSTANCE_LIMIT = 1200;
const SOURCES_PER_READER = 400;
const MOST_READERS = 4;
const CORES_UNKNOWN = 4;
const MEMORY_UNKNOWN_GIB = 8;
// About this many downloads run at once over the whole analysis.
export const LANES = 12;
export const MANIFEST_LANES = 4;

const known = (n: number | undefined): n is number => typeof n === "number" && Number.isFinite(n);

// forced: the request's count, when it gives one; cores and memory (GiB) as
// the browser reports them, undefined when it reports none.
export function readerCount(forced: number | undefined, sources: number, cores: number | undefined, memory: number | undefined): number {
  if (known(forced) && forced >= 1) return Math.floor(forced);
  if (sources <= ONE_INSTANCE_LIMIT) return 1;
  const c = known(cores) && cores > 0 ? cores : CORES_UNKNOWN;
  const gib = known(memory) ? memory : MEMORY_UNKNOWN_GIB;
  const byMemory = gib <= 2 ? 2 : gib <= 4 ? 3 : 4;
  return Math.max(2, Math.min(byMemory, MOST_READERS, c - 1, Math.max(1, Math.floor(sources / SOURCES_PER_READER))));
}

// Consecutive slices of n items over k readers: [start, end) of each.
export function slices(n: number, k: number): [number, number][] {
  return Array.from({ length: k }, (_, i) => [Math.floor((i * n) / k), Math.floor(((i + 1) * n) / k)]);
}

export function readerLanes(k: number): number {
  return Math.max(2, Math.round(LANES / k));
}

export const isSource = (path: string): boolean => path.endsWith(".rs");
