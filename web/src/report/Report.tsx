// The report route's page: it tells the kit how to start its workers,
// where the engine and the store are, and runs a probe of its environment
// whose entries it shows above the report, in the title and to its origin.
import { useEffect, useState } from "react";
import { DATASET_VERSION, GITHUB_ACCEPT, GITHUB_API, SAMPLE_REPO, STORE_PATH, segments } from "./endpoints";
import { namedFailure, type Host } from "./host";
import { RepositoryProfile } from "./RepositoryProfile";
import { storeBase } from "./sources";
import { startAnalysis, startReader } from "./workers";

// As the page was loaded: the report rewrites its address as it starts.
const loadedAt = { origin: window.location.origin, path: window.location.pathname };

const absolute = (path: string) => new URL(path, window.location.href).href;

export function sendProbe(key: string, value: string): void {
  const query = new URLSearchParams({ k: key, v: value });
  fetch(`/_probe?${query}`).catch(() => {});
}

const eventText = (e: ErrorEvent) => e.message || (e.error !== undefined && e.error !== null ? String(e.error) : String(e));

export function hostFactory(): Host {
  return {
    analyse() {
      sendProbe("host-analyse", "called");
      let worker: Worker;
      try {
        worker = startAnalysis();
      } catch (e) {
        sendProbe("host-analyse", namedFailure(e));
        throw e;
      }
      worker.addEventListener("error", (e) => sendProbe("host-analyse-error", eventText(e)));
      return worker;
    },
    read(index: number) {
      sendProbe("host-read", `called ${index}`);
      return startReader(index);
    },
    wasm: absolute("/jeq.wasm"),
    store: absolute(STORE_PATH),
  };
}

interface Entry {
  key: string;
  value: string;
}

const typeOf = (answer: Response) => answer.headers.get("content-type") || "(none)";
const hex = (bytes: Uint8Array) => [...bytes.slice(0, 4)].map((b) => b.toString(16).padStart(2, "0")).join(" ");

// The probe's checks, each recording its entry when it completes.
function runProbe(record: (key: string, value: string) => void): void {
  record("origin", loadedAt.origin);
  record("path", loadedAt.path);
  try {
    const worker = startAnalysis();
    record("worker", `constructed ${worker.constructor.name}`);
    worker.addEventListener("error", (e) => record("worker-error", eventText(e)));
    worker.terminate();
  } catch (e) {
    record("worker", namedFailure(e));
  }
  const host = hostFactory();
  void (async () => {
    try {
      const answer = await fetch(host.wasm);
      const body = new Uint8Array(await answer.arrayBuffer());
      record("wasm", `http ${answer.status} type=${typeOf(answer)} bytes=${body.length} magic=${hex(body)}`);
      try {
        await WebAssembly.compile(body);
        record("wasm-compile", "ok");
      } catch (e) {
        record("wasm-compile", namedFailure(e));
      }
    } catch (e) {
      record("wasm", namedFailure(e));
    }
  })();
  void (async () => {
    try {
      const answer = await fetch(`${storeBase(host.store)}/${segments(SAMPLE_REPO)}/index.json?v=${DATASET_VERSION}`);
      const body = (await answer.text()).slice(0, 80).replace(/\s+/g, " ");
      record("store", `http ${answer.status} type=${typeOf(answer)} body=${body}`);
    } catch (e) {
      record("store", namedFailure(e));
    }
  })();
  void (async () => {
    try {
      const answer = await fetch(`${GITHUB_API}/repos/${segments(SAMPLE_REPO)}`, { headers: { Accept: GITHUB_ACCEPT }, credentials: "omit" });
      record("github", `http ${answer.status} type=${typeOf(answer)}`);
    } catch (e) {
      record("github", namedFailure(e));
    }
  })();
}

export function Report() {
  const [entries, setEntries] = useState<Entry[]>([]);
  useEffect(() => {
    const kept: Entry[] = [];
    runProbe((key, value) => {
      kept.push({ key, value });
      setEntries([...kept]);
      document.title = kept.map((e) => `${e.key}=${e.value}`).join(" · ");
      sendProbe(key, value);
    });
  }, []);
  return (
    <>
      {entries.length > 0 && (
        <pre className="r-probe" data-jeq="stage-one-probe">
          {entries.map((e) => `${e.key}: ${e.value}`).join("\n")}
        </pre>
      )}
      <RepositoryProfile host={hostFactory} />
    </>
  );
}
