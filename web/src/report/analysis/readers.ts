// The analysis split over reader workers: each downloads and parses a slice
// of the sources; this worker reads the manifests, merges the readers'
// summaries, folds their facts and scores, and has them quote the findings.
import type { Outcome, StagePost } from "./alone";
import type { Loader } from "./load";
import type { Order, Reply, TreeEntry, Listing } from "./messages";
import { MANIFEST_LANES, isSource, readerLanes, slices } from "./plan";
import { fetchSources } from "./sources";

// Progress of several readers goes out at most this often.
export const THROTTLE_MS = 60;

type ReplyOf<T extends Reply["type"]> = Extract<Reply, { type: T }>;

interface Waiter {
  type: Reply["type"];
  resolve(reply: Reply): void;
  reject(e: Error): void;
}

// One reader as the coordinator sees it.
export class ReaderLink {
  fetched = 0;
  cached = 0;
  skipped = 0;
  parseTotal = 0;
  parsed = 0;
  readonly total: number;
  private waiters: Waiter[] = [];

  constructor(
    readonly port: MessagePort,
    readonly files: TreeEntry[],
    private readonly progress: (link: ReaderLink, reply: Reply) => void,
  ) {
    this.total = files.length;
    port.onmessage = (event: MessageEvent<Reply>) => this.receive(event.data);
  }

  send(order: Order, transfer: Transferable[] = []): void {
    this.port.postMessage(order, transfer);
  }

  // The first later reply of that type, or the text of the first later error.
  // Waiting starts before the order that causes the reply is sent.
  await<T extends Reply["type"]>(type: T): Promise<ReplyOf<T>> {
    const answer = new Promise<ReplyOf<T>>((resolve, reject) => {
      this.waiters.push({ type, resolve: resolve as (r: Reply) => void, reject });
    });
    // A reply awaited later must not count as unhandled meanwhile.
    answer.catch(() => {});
    return answer;
  }

  private receive(reply: Reply): void {
    if (reply?.type === "fetching") {
      this.fetched = reply.done;
      this.cached = reply.cached;
      this.skipped = reply.skipped ?? 0;
    } else if (reply?.type === "parsing") this.parseTotal = reply.total;
    else if (reply?.type === "parsed") this.parsed = reply.done;
    if (reply?.type === "fetching" || reply?.type === "parsing" || reply?.type === "parsed") this.progress(this, reply);
    const waiting = this.waiters;
    if (reply?.type === "error") {
      this.waiters = [];
      for (const w of waiting) w.reject(new Error(reply.message));
      return;
    }
    this.waiters = waiting.filter((w) => w.type !== reply?.type);
    for (const w of waiting) if (w.type === reply?.type) w.resolve(reply);
  }
}

// A reader hands its engine's failure replies on untouched; they end the
// analysis here rather than leaving a reader's files silently out.
function failureOf(bytes: Uint8Array | string, key: "error" | "message"): string | null {
  const head = `{"${key}":`;
  const text = typeof bytes === "string" ? bytes : new TextDecoder().decode(bytes.subarray(0, head.length));
  if (!text.startsWith(head)) return null;
  const whole = typeof bytes === "string" ? bytes : new TextDecoder().decode(bytes);
  try {
    const failure = JSON.parse(whole.split("\n", 1)[0]) as Record<string, unknown>;
    const message = failure[key];
    return typeof message === "string" && message !== "" ? message : null;
  } catch {
    return null;
  }
}

function failIf(text: string | null): void {
  if (text !== null) throw new Error(text);
}

const kb = (bytes: number) => Math.round(bytes / 1024);

export async function analyseWithReaders(
  repo: string,
  listing: Listing,
  wasm: string,
  asked: number,
  start: number,
  load: Loader,
  stage: StagePost,
  want: (readers: number) => Promise<MessagePort[]>,
): Promise<Outcome> {
  const manifests = listing.files.filter((e) => !isSource(e.path));
  const sources = listing.files.filter((e) => isSource(e.path));
  const ports = await want(asked);
  if (ports.length === 0) throw new Error("no reader workers were started");
  const k = ports.length;
  const lanes = readerLanes(k);
  const now = () => performance.now();

  let fetchTime: number | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let throttling = true;
  const links: ReaderLink[] = [];
  const sum = (f: (l: ReaderLink) => number) => links.reduce((n, l) => n + f(l), 0);
  const report = () => {
    timer = null;
    if (links.some((l) => l.fetched < l.total))
      stage({ phase: "fetching", done: sum((l) => l.fetched), total: sum((l) => l.total), cached: sum((l) => l.cached) });
    else stage({ phase: "analysing", done: sum((l) => l.parsed), total: sum((l) => l.parseTotal), cached: 0 });
  };
  const progress = (_: ReaderLink, reply: Reply) => {
    if (reply.type === "fetching" && fetchTime === null && links.every((l) => l.fetched >= l.total)) fetchTime = Math.round(now() - start);
    if (throttling && timer === null) timer = setTimeout(report, THROTTLE_MS);
  };
  for (const [i, [from, to]] of slices(sources.length, k).entries()) links.push(new ReaderLink(ports[i], sources.slice(from, to), progress));
  for (const link of links) link.send({ type: "fetch", repo, sha: listing.sha, files: link.files, wasm, lanes });
  stage({ phase: "fetching", done: 0, total: sources.length, cached: 0 });

  const [engine, fetched] = await Promise.all([
    load(wasm),
    fetchSources(repo, { sha: listing.sha, truncated: false, files: manifests }, undefined, MANIFEST_LANES),
  ]);
  engine.reset(repo);
  for (const file of fetched.files) engine.addFile(file.path, file.content);
  // The manifest reader needs only the paths of the sources to find targets.
  for (const source of sources) engine.addFile(source.path, "");
  const metadata = engine.manifests();
  failIf(failureOf(metadata, "error"));

  const gathering = links.map((l) => l.await("gathered"));
  const manifestFiles = fetched.files.map((f) => ({ path: f.path, content: f.content }));
  for (const link of links) link.send({ type: "parse", repo, metadata, manifests: manifestFiles });
  const summaries = await Promise.all(gathering);
  const gathered = now();
  const fetch = fetchTime ?? Math.round(gathered - start);
  const held = Math.max(...summaries.map((s) => s.held));

  throttling = false;
  if (timer !== null) clearTimeout(timer);
  stage({ phase: "analysing", done: 0, total: 0, cached: 0, note: "merging" });
  engine.mergeReset();
  for (const summary of summaries) {
    const bytes = new Uint8Array(summary.shared);
    failIf(failureOf(bytes, "error"));
    engine.mergeAdd(bytes);
  }
  const merged = now();
  const shared = engine.mergeDone();
  const resolved = now();

  const facts = links.map((l) => l.await("facts"));
  for (const link of links) {
    const copy = shared.slice().buffer;
    link.send({ type: "emit", shared: copy }, [copy]);
  }
  engine.foldReset();
  let factsKB = 0;
  for (const [i, answer] of facts.entries()) {
    stage({ phase: "analysing", done: i, total: k, cached: 0, note: "collecting" });
    const bytes = new Uint8Array((await answer).bytes);
    failIf(failureOf(bytes, "message"));
    factsKB += kb(bytes.byteLength);
    engine.foldAdd(bytes);
  }
  const collected = now();

  stage({ phase: "analysing", done: 0, total: 0, cached: 0, note: "scoring" });
  const folding = engine.foldDone(repo);
  const folded = now();
  const dataset = readDataset(folding.json);

  if ("score" in dataset) {
    let report = JSON.stringify(dataset.score);
    for (const link of links) {
      const quoted = link.await("quoted");
      link.send({ type: "quote", report });
      report = (await quoted).report;
      failIf(failureOf(report, "error"));
    }
    dataset.score = JSON.parse(report);
  }
  const end = now();
  return {
    result: {
      json: sortedJson(dataset),
      ms: Math.max(0, Math.round(end - start) - fetch),
      fetch,
      readers: k,
      held,
      folding: engine.held,
      steps: {
        parse: Math.round(gathered - start - fetch),
        union: Math.round(merged - gathered),
        resolve: Math.round(resolved - merged),
        sharedKB: kb(shared.byteLength),
        factsKB,
        collect: Math.round(collected - resolved),
        fold: Math.round(folded - collected),
        quote: Math.round(end - folded),
      },
    },
    skipped: fetched.skipped + sum((l) => l.skipped),
  };
}

function readDataset(json: string): Record<string, unknown> {
  let dataset: unknown;
  try {
    dataset = JSON.parse(json);
  } catch {
    throw new Error("jeq answered a dataset that is not JSON.");
  }
  if (typeof dataset !== "object" || dataset === null || Array.isArray(dataset)) throw new Error("jeq answered a dataset that is not a JSON object.");
  const record = dataset as Record<string, unknown>;
  if (typeof record.error === "string" && record.error !== "") throw new Error(record.error);
  return record;
}

// The dataset's own convention: every object's keys in ascending order (a
// plain object would put keys that look like numbers first).
export function sortedJson(value: unknown): string {
  if (Array.isArray(value)) return `[${value.map((v) => (v === undefined ? "null" : sortedJson(v))).join(",")}]`;
  if (typeof value === "object" && value !== null) {
    const record = value as Record<string, unknown>;
    const members = Object.keys(record)
      .filter((key) => record[key] !== undefined)
      .sort()
      .map((key) => `${JSON.stringify(key)}:${sortedJson(record[key])}`);
    return `{${members.join(",")}}`;
  }
  return JSON.stringify(value);
}
