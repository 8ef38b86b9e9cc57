// Downloads the files of a listing from GitHub's raw-content endpoint, in
// parallel lanes, through the blob cache.
import { BLOB_CACHE, rawUrl } from "../endpoints";
import { cachedBlob, keepBlob, openCache } from "./caches";
import type { FetchedFile, Listing } from "./messages";
import { LANES } from "./plan";

export interface Progress {
  stage: "contents";
  done: number;
  total: number;
  cached: number;
  skipped: number;
}

export interface Fetched {
  files: FetchedFile[];
  // Downloads answered with a failure status: left out, but counted as done.
  skipped: number;
}

// The listing's sha names the commit the files are read at. A download that
// cannot be made at all fails the whole call.
export async function fetchSources(repo: string, listing: Listing, progress?: (p: Progress) => void, lanes = LANES): Promise<Fetched> {
  const cache = await openCache(BLOB_CACHE);
  const left = [...listing.files];
  const total = left.length;
  const files: FetchedFile[] = [];
  let done = 0;
  let cached = 0;
  let skipped = 0;
  // A lane goes on to its next download while its last text is being
  // stored; the call answers only once every store has settled.
  const stores: Promise<void>[] = [];
  const tell = () => progress?.({ stage: "contents", done, total, cached, skipped });
  tell();
  const lane = async () => {
    for (let entry = left.pop(); entry !== undefined; entry = left.pop()) {
      const blob = entry.sha ?? "";
      let content = blob !== "" ? await cachedBlob(cache, blob) : null;
      if (content !== null) cached += 1;
      else {
        const response = await fetch(rawUrl(repo, listing.sha, entry.path));
        if (!response.ok) {
          skipped += 1;
          done += 1;
          tell();
          continue;
        }
        content = await response.text();
        if (blob !== "") stores.push(keepBlob(cache, blob, content));
      }
      files.push({ path: entry.path, blob, content });
      done += 1;
      tell();
    }
  };
  await Promise.all(Array.from({ length: Math.max(1, Math.min(lanes, total)) }, lane));
  await Promise.all(stores);
  return { files, skipped };
}
