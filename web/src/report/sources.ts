// Every request the report's page sends: the catalog, GitHub (directly or
// through the origin's proxy), the dataset store, the browser's caches and
// GitHub's raw files. Failures are thrown as errors carrying their text.
import { datasetOf, type AnalysisResult, type Dataset } from "./dataset";
import { CACHE_HOST, DATASET_CACHE, DATASET_VERSION, GITHUB_ACCEPT, GITHUB_API, GITHUB_WEB, datasetKey, githubFailure, rawUrl, segments } from "./endpoints";
import { installedHost } from "./host";

export const FRESH_MS = 60_000;
export const RAW_LIMIT = 2_000_000;
export const META_CACHE = "jeq-meta-v1";
export const TIMELINE_CACHE = "jeq-timelines-v1";
export const RELEASES_CACHE = "jeq-releases-v1";

export interface Brand {
  name?: string;
  href?: string;
  icon?: string;
}

export interface Catalog {
  entries: { repo: string }[];
  default: string | null;
  store: string | null;
  brand: Brand | null;
}

export interface RepoMeta {
  description: string | null;
  stars: number;
  language: string | null;
  homepage: string | null;
  created: string;
  pushed: string;
  branch: string;
  license: string | null;
  avatar: string;
  owner: string;
  topics: string[];
  archived: boolean;
  fork: boolean;
  private: boolean;
}

export interface CommitEntry {
  sha: string;
  short: string;
  subject: string;
  author: string;
  date: string;
}

export interface TimelineCommit extends CommitEntry {
  lines: number;
  scores: Record<string, number>;
  delta: Record<string, number>;
}

export interface Timeline {
  repo: string;
  branch: string;
  remote: string;
  commits_url: string;
  generated: string;
  commits: TimelineCommit[];
}

export interface Release {
  tag: string;
  name: string;
  sha: string | null;
  publishedAt: string;
}

type Json = Record<string, unknown>;
const isObject = (v: unknown): v is Json => typeof v === "object" && v !== null && !Array.isArray(v);
const text = (v: unknown): string | null => (typeof v === "string" ? v : null);
const FULL_SHA = /^[0-9a-f]{40}$/;

export const FALLBACK_CATALOG: Catalog = { entries: [], default: null, store: "/data", brand: null };

function brandOf(v: unknown): Brand | null {
  if (!isObject(v)) return null;
  const brand: Brand = {};
  for (const key of ["name", "href", "icon"] as const) {
    const value = text(v[key]);
    if (value !== null) brand[key] = value;
  }
  return brand;
}

export async function loadCatalog(): Promise<Catalog> {
  try {
    const answer = await fetch("/data/index.json");
    if (!answer.ok || !(answer.headers.get("content-type") ?? "").includes("json")) return FALLBACK_CATALOG;
    const doc: unknown = await answer.json();
    if (!isObject(doc)) return FALLBACK_CATALOG;
    const entries = (Array.isArray(doc.entries) ? doc.entries : [])
      .filter((e): e is Json => isObject(e) && typeof e.repo === "string")
      .map((e) => ({ repo: e.repo as string }));
    // A default that is not text names nothing, like null.
    const chosen = "default" in doc ? text(doc.default) : (entries[0]?.repo ?? null);
    return { entries, default: chosen, store: text(doc.store), brand: brandOf(doc.brand) };
  } catch {
    return FALLBACK_CATALOG;
  }
}

// Trailing slashes off, so a base and a path never meet as "//".
export function storeBase(base: string): string {
  return base.replace(/\/+$/, "");
}

let catalogStore: string | null = null;

export function setCatalogStore(store: string | null): void {
  catalogStore = store === null ? null : storeBase(store);
}

let proxy: Promise<boolean> | null = null;

export function proxyAvailable(): Promise<boolean> {
  proxy ??= fetch("/gh/", { method: "OPTIONS" }).then(
    (a) => a.ok,
    () => false,
  );
  return proxy;
}

export async function githubApi(address: string): Promise<unknown> {
  const answer = await fetch(address, { headers: { Accept: GITHUB_ACCEPT }, credentials: "omit" });
  if (!answer.ok) throw new Error(githubFailure(answer.status, answer.headers));
  return answer.json();
}

async function proxyGet(path: string): Promise<unknown> {
  const answer = await fetch(`/gh/${path}`);
  if (!answer.ok) {
    let message = `worker ${answer.status}`;
    try {
      const body: unknown = await answer.json();
      if (isObject(body) && typeof body.error === "string") message = body.error;
    } catch {
      // Not JSON: the status alone.
    }
    throw new Error(message);
  }
  return answer.json();
}

export async function githubJson(proxyPath: string, apiPath: string, shape?: (json: unknown) => unknown): Promise<unknown> {
  if (await proxyAvailable()) return proxyGet(proxyPath);
  const json = await githubApi(`${GITHUB_API}${apiPath}`);
  return shape ? shape(json) : json;
}

async function openCache(name: string): Promise<Cache | null> {
  try {
    return await caches.open(name);
  } catch {
    return null;
  }
}

export const cacheKey = (kind: string, repo: string) => `${CACHE_HOST}/${kind}/${segments(repo)}`;

// A plain body: bytes carry no content type.
const plainBody = (body: string) => new Response(new TextEncoder().encode(body));

export async function freshList<T>(cacheName: string, key: string, count: number, producer: () => Promise<T[]>): Promise<T[]> {
  const cache = await openCache(cacheName);
  let stale: T[] | null = null;
  if (cache) {
    try {
      const hit = await cache.match(key);
      if (hit) {
        const entry: unknown = JSON.parse(await hit.text());
        if (isObject(entry) && Array.isArray(entry.items)) {
          const items = entry.items as T[];
          if (typeof entry.at === "number" && Date.now() - entry.at < FRESH_MS && items.length >= count) return items.slice(0, count);
          stale = items;
        }
      }
    } catch {
      // An unreadable entry counts as none.
    }
  }
  let items: T[];
  try {
    items = await producer();
  } catch (e) {
    if (stale) return stale.slice(0, count);
    throw e;
  }
  if (cache) {
    try {
      await cache.put(key, plainBody(JSON.stringify({ at: Date.now(), items })));
    } catch {
      // Best effort.
    }
  }
  return items.slice(0, count);
}

function metaOf(v: unknown): RepoMeta {
  const r = isObject(v) ? v : {};
  const owner = isObject(r.owner) ? r.owner : {};
  const spdx = isObject(r.license) ? text(r.license.spdx_id) : null;
  return {
    description: text(r.description),
    stars: typeof r.stargazers_count === "number" ? r.stargazers_count : 0,
    language: text(r.language),
    homepage: text(r.homepage),
    created: text(r.created_at) ?? "",
    pushed: text(r.pushed_at) ?? "",
    branch: text(r.default_branch) ?? "",
    license: spdx === null || spdx === "NOASSERTION" ? null : spdx,
    avatar: text(owner.avatar_url) ?? "",
    owner: text(owner.login) ?? "",
    topics: Array.isArray(r.topics) ? r.topics.filter((t): t is string => typeof t === "string") : [],
    archived: r.archived === true,
    fork: r.fork === true,
    private: r.private === true,
  };
}

export async function repoMeta(repo: string): Promise<RepoMeta> {
  const items = await freshList<RepoMeta>(META_CACHE, cacheKey("meta", repo), 1, async () => [
    (await githubJson(`${segments(repo)}/meta`, `/repos/${segments(repo)}`, metaOf)) as RepoMeta,
  ]);
  if (!items[0]) throw new Error(`No metadata for ${repo}`);
  return items[0];
}

// GitHub's commit object becomes an entry; the proxy's entries pass as they are.
function commitOf(v: unknown): CommitEntry {
  if (!isObject(v) || !isObject(v.commit)) return v as CommitEntry;
  const sha = text(v.sha) ?? "";
  const author = isObject(v.commit.author) ? v.commit.author : {};
  return {
    sha,
    short: sha.slice(0, 8),
    subject: (text(v.commit.message) ?? "").split("\n")[0],
    author: text(author.name) ?? "",
    date: text(author.date) ?? "",
  };
}

const asList = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

export async function latestCommits(repo: string, count: number): Promise<CommitEntry[]> {
  const n = Math.max(count, 20);
  const items = await freshList<CommitEntry>(TIMELINE_CACHE, cacheKey("commits", repo), count, async () =>
    asList(await githubJson(`${segments(repo)}/commits`, `/repos/${segments(repo)}/commits?per_page=${n}`)).map(commitOf),
  );
  return items.map(commitOf);
}

async function releasesFromGitHub(repo: string, n: number): Promise<Release[]> {
  const listed = asList(await githubApi(`${GITHUB_API}/repos/${segments(repo)}/releases?per_page=${n}`)).filter(
    (r): r is Json => isObject(r) && r.draft !== true,
  );
  const tags = new Map<string, string>();
  if (listed.some((r) => !FULL_SHA.test(text(r.target_commitish) ?? ""))) {
    try {
      for (const t of asList(await githubApi(`${GITHUB_API}/repos/${segments(repo)}/tags?per_page=100`))) {
        if (isObject(t) && typeof t.name === "string" && isObject(t.commit) && typeof t.commit.sha === "string") tags.set(t.name, t.commit.sha);
      }
    } catch {
      // Without tags those releases simply have no commit.
    }
  }
  return listed.map((r) => {
    const tag = text(r.tag_name) ?? "";
    const target = text(r.target_commitish) ?? "";
    const name = text(r.name);
    return {
      tag,
      name: name ? name : tag,
      sha: FULL_SHA.test(target) ? target : (tags.get(tag) ?? null),
      publishedAt: text(r.published_at) ?? text(r.created_at) ?? "",
    };
  });
}

export function repoReleases(repo: string, count: number): Promise<Release[]> {
  const n = Math.max(count, 20);
  return freshList<Release>(RELEASES_CACHE, cacheKey("releases", repo), count, async () => {
    if (!(await proxyAvailable())) return releasesFromGitHub(repo, n);
    return asList(await proxyGet(`${segments(repo)}/releases`)).map((v) => {
      const r = isObject(v) ? v : {};
      const tag = text(r.tag) ?? "";
      return { tag, name: tag, sha: text(r.sha), publishedAt: text(r.publishedAt) ?? "" };
    });
  });
}

export async function storeJson(path: string): Promise<unknown> {
  const bases = [catalogStore, installedHost().store].filter((b): b is string => typeof b === "string" && b !== "").map(storeBase);
  for (const base of bases) {
    try {
      const answer = await fetch(`${base}/${path}?v=${DATASET_VERSION}`);
      if (!answer.ok || !(answer.headers.get("content-type") ?? "").includes("json")) continue;
      return await answer.json();
    } catch {
      // The next base.
    }
  }
  return null;
}

export async function storeDataset(repo: string, ref: string): Promise<Dataset | null> {
  const doc = await storeJson(`${segments(repo)}/${segments(ref)}.json`);
  return isObject(doc) && !("error" in doc) ? (doc as unknown as Dataset) : null;
}

export function repoAddress(repo: string): string {
  return `${GITHUB_WEB}/${segments(repo)}`;
}

export async function githubTimeline(repo: string): Promise<Timeline> {
  const commits = await latestCommits(repo, 20);
  if (commits.length === 0) throw new Error(`${repo} has no commits.`);
  const remote = repoAddress(repo);
  return {
    repo,
    branch: "",
    remote,
    commits_url: `${remote}/commits/`,
    generated: new Date().toISOString(),
    commits: commits.map((c) => ({ ...c, lines: 0, scores: {}, delta: {} })).reverse(),
  };
}

// One read of the dataset cache begun before the chain asks (as soon as the
// address names a commit), so that it runs while the page starts. The next
// ask takes it when it is for the same repository and commit; any ask ends it.
let early: { key: string; read: Promise<Dataset | null> } | null = null;

export function readDatasetEarly(repo: string, ref: string): void {
  early = { key: datasetKey(repo, ref), read: readCachedDataset(repo, ref) };
}

export function cachedDataset(repo: string, ref: string): Promise<Dataset | null> {
  const begun = early;
  early = null;
  return begun?.key === datasetKey(repo, ref) ? begun.read : readCachedDataset(repo, ref);
}

async function readCachedDataset(repo: string, ref: string): Promise<Dataset | null> {
  try {
    const cache = await caches.open(DATASET_CACHE);
    const hit = await cache.match(datasetKey(repo, ref));
    if (!hit) return null;
    const entry = (await hit.json()) as Partial<AnalysisResult>;
    const doc = datasetOf(entry);
    return "error" in doc ? null : doc;
  } catch {
    return null;
  }
}

export function keepDataset(repo: string, ref: string, dataset: Dataset): void {
  const a = dataset.analysis ?? {};
  const entry: AnalysisResult = { json: JSON.stringify(dataset), ms: a.ms ?? 0, fetch: a.fetch ?? 0, readers: a.readers ?? 1, held: a.held ?? 0 };
  caches
    .open(DATASET_CACHE)
    .then((cache) => cache.put(datasetKey(repo, ref), new Response(JSON.stringify(entry), { headers: { "Content-Type": "application/json" } })))
    .catch(() => {});
}

const rawFetches = new Map<string, Promise<string[] | null>>();
const rawKept = new Map<string, string[]>();
const tripleKey = (repo: string, commit: string, path: string) => JSON.stringify([repo, commit, path]);

export function isFilePath(path: string): boolean {
  return path !== "" && !path.includes("::") && (path.includes("/") || /\.[A-Za-z0-9]+$/.test(path));
}

export function rawLines(repo: string, commit: string, path: string): Promise<string[] | null> {
  if (!isFilePath(path)) return Promise.resolve(null);
  const key = tripleKey(repo, commit, path);
  let pending = rawFetches.get(key);
  if (!pending) {
    pending = (async () => {
      try {
        const answer = await fetch(rawUrl(repo, commit, path));
        if (!answer.ok || Number(answer.headers.get("content-length") ?? 0) > RAW_LIMIT) return null;
        const body = await answer.text();
        if (body.length > RAW_LIMIT) return null;
        const lines = body.split("\n");
        rawKept.set(key, lines);
        return lines;
      } catch {
        return null;
      }
    })();
    rawFetches.set(key, pending);
  }
  return pending;
}

export function keptLines(repo: string, commit: string, path: string): string[] | null {
  return rawKept.get(tripleKey(repo, commit, path)) ?? null;
}
