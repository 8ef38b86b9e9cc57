// Lists a commit's Rust sources and Cargo files, through the page origin's
// GitHub proxy when it has one, else from GitHub's REST API.
import { GITHUB_ACCEPT, GITHUB_API, githubFailure, segments } from "../endpoints";
import { scope, type Listing, type TreeEntry } from "./messages";

let proxy: Promise<boolean> | null = null;

// Asked once for the worker's life; a network failure only means no proxy.
function proxyAvailable(): Promise<boolean> {
  proxy ??= fetch(new URL("/gh/", scope.location.href), { method: "OPTIONS" }).then(
    (r) => r.ok,
    () => false,
  );
  return proxy;
}

export function isListed(path: string): boolean {
  return path.endsWith(".rs") || path.endsWith("/Cargo.toml") || path.endsWith("/Cargo.lock") || path === "Cargo.toml" || path === "Cargo.lock";
}

async function json(response: Response): Promise<unknown> {
  try {
    return JSON.parse(await response.text());
  } catch {
    return undefined;
  }
}

const record = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

export async function listTree(repo: string, sha: string): Promise<Listing> {
  let answer: unknown;
  if (await proxyAvailable()) {
    const response = await fetch(new URL(`/gh/${segments(repo)}/tree/${segments(sha)}`, scope.location.href));
    answer = await json(response);
    if (!response.ok) {
      const error = record(answer) ? answer.error : undefined;
      throw new Error(typeof error === "string" && error !== "" ? error : `worker ${response.status}`);
    }
  } else {
    const response = await fetch(`${GITHUB_API}/repos/${segments(repo)}/git/trees/${segments(sha)}?recursive=1`, {
      headers: { Accept: GITHUB_ACCEPT },
    });
    if (!response.ok) throw new Error(githubFailure(response.status, response.headers));
    answer = await json(response);
  }
  if (!record(answer)) throw new Error(`The listing of ${repo} at ${sha.slice(0, 8)} is not a JSON object.`);
  if ("files" in answer) {
    if (!Array.isArray(answer.files) || !answer.files.every(isEntry)) throw new Error(`The listing of ${repo} at ${sha.slice(0, 8)} has unreadable files.`);
    return answer as unknown as Listing;
  }
  if (!Array.isArray(answer.tree)) throw new Error(`GitHub listed the tree of ${repo} at ${sha.slice(0, 8)} without its entries.`);
  const files = answer.tree.filter((e): e is TreeEntry => isEntry(e) && e.type === "blob" && isListed(e.path));
  return { sha: typeof answer.sha === "string" ? answer.sha : sha, truncated: answer.truncated === true, files };
}

function isEntry(e: unknown): e is TreeEntry {
  return record(e) && typeof e.path === "string" && (e.sha === undefined || typeof e.sha === "string");
}
