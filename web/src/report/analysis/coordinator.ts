// The coordinator worker "jeq-analysis": answers the page's analysis request
// with a dataset, from its cache or from an analysis of the commit.
import { analyseAlone, type Outcome, type StagePost } from "./alone";
import { cachedAnalysis, keepAnalysis } from "./caches";
import { load, warm } from "./load";
import { failureText, scope, type AnalysisRequest, type ToPage } from "./messages";
import { isSource, readerCount } from "./plan";
import { analyseWithReaders } from "./readers";
import { listTree } from "./tree";

const post = (message: ToPage, transfer: Transferable[] = []) => scope.postMessage(message, transfer);
const stage: StagePost = (s) => post({ type: "stage", ...s });

// The one "want" waiting for the page's ports.
let wanted: ((ports: MessagePort[]) => void) | null = null;

function want(readers: number): Promise<MessagePort[]> {
  const ports = new Promise<MessagePort[]>((resolve) => (wanted = resolve));
  post({ type: "want", readers });
  return ports;
}

function request(message: unknown): AnalysisRequest {
  const r = (message ?? {}) as Record<string, unknown>;
  if (typeof r.repo !== "string" || r.repo === "" || typeof r.sha !== "string" || r.sha === "" || typeof r.wasm !== "string" || r.wasm === "")
    throw new Error("An analysis needs the repository, the commit and the address of jeq.wasm.");
  return { repo: r.repo, sha: r.sha, wasm: r.wasm, readers: typeof r.readers === "number" ? r.readers : undefined };
}

async function answerRequest(message: unknown): Promise<void> {
  try {
    const { repo, sha, wasm, readers } = request(message);
    const cached = await cachedAnalysis(repo, sha);
    if (cached) {
      post({ type: "done", ...cached });
      return;
    }
    const start = performance.now();
    stage({ phase: "listing", done: 0, total: 0, cached: 0 });
    // A failure shows again when an engine is loaded.
    warm(wasm).catch(() => {});
    const tree = await listTree(repo, sha);
    if (tree.truncated) throw new Error(`${repo} is too large for GitHub to list in one request.`);
    if (tree.files.length === 0) throw new Error(`${repo} has no Rust to analyse at ${sha.slice(0, 8)}.`);
    // Files are read at the commit asked for: the listing's own sha may be
    // the hash of the tree, which the raw endpoint does not serve.
    const listing = { ...tree, sha };
    const sources = listing.files.filter((e) => isSource(e.path)).length;
    const k = readerCount(readers, sources, scope.navigator.hardwareConcurrency, scope.navigator.deviceMemory);
    const outcome: Outcome = k > 1
      ? await analyseWithReaders(repo, listing, wasm, k, start, load, stage, want)
      : await analyseAlone(repo, listing, wasm, start, load, stage);
    // A download that failed may have been a passing outage: such a result
    // must not stand as the commit's analysis for good.
    if (outcome.skipped === 0) await keepAnalysis(repo, sha, outcome.result);
    post({ type: "done", ...outcome.result });
  } catch (e) {
    post({ type: "error", message: failureText(e) });
  }
}

scope.addEventListener("message", (event) => {
  const data = event.data as { type?: unknown; ports?: unknown } | null;
  if (data?.type === "readers") {
    const answer = wanted;
    wanted = null;
    answer?.(Array.isArray(data.ports) ? data.ports.filter((p): p is MessagePort => p instanceof MessagePort) : []);
    return;
  }
  void answerRequest(data);
});
