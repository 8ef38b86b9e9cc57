// The page's side of one in-page analysis: it starts the coordinator, hands
// it reader workers when it wants them, relays its progress and ends every
// worker when the analysis is over.
import { datasetOf, type Dataset } from "./dataset";
import { failureText, installedHost } from "./host";
import { readersOverride } from "./navigation";

export interface Stage {
  phase: "listing" | "fetching" | "analysing";
  done: number;
  total: number;
  cached: number;
  note?: string;
}

type StageListener = (stage: Stage) => void;

export const STOPPED = "the analysis stopped unexpectedly.";

function stageOf(m: Record<string, unknown>): Stage {
  const n = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
  const stage: Stage = { phase: m.phase as Stage["phase"], done: n(m.done), total: n(m.total), cached: n(m.cached) };
  if (typeof m.note === "string") stage.note = m.note;
  return stage;
}

function analyse(repo: string, sha: string, onStage: StageListener): Promise<Dataset> {
  const host = installedHost();
  const coordinator = host.analyse();
  const readers: Worker[] = [];
  return new Promise<Dataset>((resolve, reject) => {
    const end = () => {
      coordinator.removeEventListener("message", onMessage);
      coordinator.removeEventListener("error", onError);
      for (const r of readers) r.terminate();
      coordinator.terminate();
    };
    const onError = (e: ErrorEvent) => {
      end();
      reject(new Error(e.message || STOPPED));
    };
    const onMessage = (e: MessageEvent) => {
      const m = (typeof e.data === "object" && e.data !== null ? e.data : {}) as Record<string, unknown>;
      if (m.type === "stage") {
        onStage(stageOf(m));
        return;
      }
      if (m.type === "want") {
        const count = typeof m.readers === "number" ? m.readers : 0;
        const ports: MessagePort[] = [];
        for (let i = 0; i < count; i++) {
          const reader = host.read(i);
          readers.push(reader);
          const channel = new MessageChannel();
          reader.postMessage({ port: channel.port2 }, [channel.port2]);
          ports.push(channel.port1);
        }
        coordinator.postMessage({ type: "readers", ports }, ports);
        return;
      }
      end();
      if (m.type === "error") {
        reject(new Error(String(m.message)));
        return;
      }
      try {
        const doc = datasetOf(m as { json: string });
        if ("error" in doc) reject(new Error(doc.error));
        else resolve(doc);
      } catch (err) {
        reject(err);
      }
    };
    coordinator.addEventListener("message", onMessage);
    coordinator.addEventListener("error", onError);
    coordinator.postMessage({ repo, sha, wasm: host.wasm, readers: readersOverride });
  });
}

interface Running {
  result: Promise<Dataset>;
  listeners: Set<StageListener>;
  last: Stage | null;
}

// One analysis per repository and commit: a second caller joins the one
// that runs, with its progress so far, instead of starting more workers. A
// commit named by its short form and by its full hash is the same commit.
const running = new Map<string, Running>();

const sameCommit = (a: string, b: string) => a.startsWith(b) || b.startsWith(a);

function runningFor(repo: string, sha: string): [string, Running] | undefined {
  for (const [key, run] of running) {
    const [r, s] = JSON.parse(key) as [string, string];
    if (r === repo && sameCommit(s, sha)) return [key, run];
  }
  return undefined;
}

export function runAnalysis(repo: string, sha: string, onStage: StageListener): Promise<Dataset> {
  const key = JSON.stringify([repo, sha]);
  let run = runningFor(repo, sha)?.[1];
  if (!run) {
    const listeners = new Set<StageListener>();
    const fresh: Running = { result: Promise.resolve(null as unknown as Dataset), listeners, last: null };
    try {
      fresh.result = analyse(repo, sha, (stage) => {
        fresh.last = stage;
        for (const l of [...listeners]) l(stage);
      });
    } catch (e) {
      return Promise.reject(new Error(failureText(e)));
    }
    run = fresh;
    running.set(key, run);
    const forget = () => {
      if (running.get(key) === fresh) running.delete(key);
    };
    run.result.then(forget, forget);
  }
  const joined = run;
  joined.listeners.add(onStage);
  if (joined.last) onStage(joined.last);
  const leave = () => joined.listeners.delete(onStage);
  joined.result.then(leave, leave);
  return joined.result;
}
