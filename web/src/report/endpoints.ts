// Where the report and its workers reach GitHub, and the synthetic addresses
// their Cache Storage entries are kept under. Page and workers import these
// from here so a cached entry written by one is found by the other.

export const GITHUB_API = "https://api.github.com";
export const GITHUB_RAW = "https://raw.githubusercontent.com";
export const GITHUB_WEB = "https://github.com";

// What the REST API is asked to answer in.
export const GITHUB_ACCEPT = "application/vnd.github+json";

// Cache keys live on a reserved host that never resolves, so no key can ever
// be mistaken for, or collide with, a real request.
export const CACHE_HOST = "https://jeq.invalid";

// Datasets of another engine version sit under another key.
export const DATASET_VERSION = "v0.1.22";
export const DATASET_CACHE = "jeq-datasets-v2";
export const BLOB_CACHE = "jeq-blobs-v1";

// Each "/"-separated segment encoded on its own: a "#", "?" or "%" in a name
// must not change which address is meant.
export function segments(path: string): string {
  return path.split("/").map(encodeURIComponent).join("/");
}

export function datasetKey(repo: string, sha: string): string {
  return `${CACHE_HOST}/dataset/${DATASET_VERSION}/${segments(repo)}/${segments(sha)}`;
}

export function blobKey(sha: string): string {
  return `${CACHE_HOST}/blob/${encodeURIComponent(sha)}`;
}

// A file of a commit on the raw-content endpoint.
export function rawUrl(repo: string, sha: string, path: string): string {
  return `${GITHUB_RAW}/${segments(repo)}/${segments(sha)}/${segments(path)}`;
}

// The texts for a REST API answer that is not a success: 403 and 429 are the
// rate limit, whose reset the header gives in seconds since the epoch.
export function githubFailure(status: number, headers: Headers): string {
  if (status === 403 || status === 429) {
    const header = headers.get("x-ratelimit-reset")?.trim() ?? "";
    const reset = Number(header);
    const when = header !== "" && Number.isFinite(reset) ? `at ${new Date(reset * 1000).toLocaleTimeString()}` : "shortly";
    return `GitHub rate limit reached — it resets ${when}. Signing in would raise it.`;
  }
  return `GitHub returned ${status}`;
}

// The deployment's own dataset store, on the page's origin; a catalog may
// name another one to try first.
export const STORE_PATH = "/store/";

// The repository the shipped catalog opens and the page is pre-rendered for.
export const SAMPLE_REPO = "rust-lang/cfg-if";

// The rules' documentation lives on a site of ours: host, "/", language, "/", rule id.
export const RULES_DOCS_HOST = "rules.jeq.dev";

const HEX_SHA = /^[0-9a-f]{4,40}$/i;

// A commit's page on GitHub; anything but a hexadecimal sha gives the
// repository's page, so no other text can steer the link.
export function commitPage(repo: string, sha: string | null): string {
  const page = `${GITHUB_WEB}/${segments(repo)}`;
  return sha !== null && HEX_SHA.test(sha) ? `${page}/commit/${sha.toLowerCase()}` : page;
}
