// The coordinator's Cache Storage: finished analyses by (repo, sha) and file
// texts by blob hash. Every operation is best effort: a cache that cannot be
// opened or read is worked around, never a failure.
import { DATASET_CACHE, blobKey, datasetKey } from "../endpoints";
import type { AnalysisResult } from "./messages";

export async function openCache(name: string): Promise<Cache | null> {
  try {
    return await caches.open(name);
  } catch {
    return null;
  }
}

const whole = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

export async function cachedAnalysis(repo: string, sha: string): Promise<AnalysisResult | null> {
  try {
    const cache = await openCache(DATASET_CACHE);
    const hit = await cache?.match(datasetKey(repo, sha));
    if (!hit) return null;
    const entry = JSON.parse(await hit.text()) as Record<string, unknown>;
    if (typeof entry?.json !== "string") return null;
    const result: AnalysisResult = {
      json: entry.json,
      ms: whole(entry.ms) ? entry.ms : 0,
      fetch: whole(entry.fetch) ? entry.fetch : 0,
      readers: whole(entry.readers) ? entry.readers : 1,
      held: whole(entry.held) ? entry.held : 0,
    };
    if (whole(entry.folding)) result.folding = entry.folding;
    if (entry.steps && typeof entry.steps === "object") result.steps = entry.steps as AnalysisResult["steps"];
    return result;
  } catch {
    return null;
  }
}

export async function keepAnalysis(repo: string, sha: string, result: AnalysisResult): Promise<void> {
  try {
    const cache = await openCache(DATASET_CACHE);
    await cache?.put(datasetKey(repo, sha), new Response(JSON.stringify(result), { headers: { "content-type": "application/json" } }));
  } catch {
    // Only a later repeat of this request gets slower.
  }
}

export async function cachedBlob(cache: Cache | null, sha: string): Promise<string | null> {
  try {
    const hit = await cache?.match(blobKey(sha));
    return hit ? await hit.text() : null;
  } catch {
    return null;
  }
}

export async function keepBlob(cache: Cache | null, sha: string, text: string): Promise<void> {
  try {
    await cache?.put(blobKey(sha), new Response(text));
  } catch {
    // The file is downloaded again next time.
  }
}
