// A reader worker "jeq-reader-{i}": downloads and parses one slice of the
// sources for the coordinator, which drives it through a message port.
import { countingProgress } from "./alone";
import type { WasmEngine } from "../../engine/WasmEngine";
import { load } from "./load";
import { failureText, scope, type Order, type Reply, type SourceFile } from "./messages";
import { fetchSources } from "./sources";

let port: MessagePort | null = null;
let pending: Promise<{ engine: WasmEngine; files: SourceFile[] }> | null = null;
let engine: WasmEngine | null = null;

const post = (reply: Reply, transfer: Transferable[] = []) => port?.postMessage(reply, transfer);
const fail = (e: unknown) => post({ type: "error", message: failureText(e) });

// A buffer that can be transferred whole.
function own(bytes: Uint8Array): ArrayBuffer {
  const whole = bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength && bytes.buffer instanceof ArrayBuffer;
  return whole ? (bytes.buffer as ArrayBuffer) : bytes.slice().buffer;
}

const progress = countingProgress(
  (total) => post({ type: "parsing", total }),
  (done) => post({ type: "parsed", done }),
);

function fetchStep(order: Extract<Order, { type: "fetch" }>): void {
  const listing = { sha: order.sha, truncated: false, files: order.files.map((f) => ({ ...f, type: "blob" })) };
  pending = Promise.all([
    load(order.wasm, progress),
    fetchSources(order.repo, listing, (p) => post({ type: "fetching", done: p.done, total: p.total, cached: p.cached, skipped: p.skipped }), order.lanes),
  ]).then(([loaded, fetched]) => ({ engine: loaded, files: fetched.files.map((f) => ({ path: f.path, content: f.content })) }));
  pending.catch(fail);
}

async function parseStep(order: Extract<Order, { type: "parse" }>): Promise<void> {
  if (pending === null) throw new Error("a reader was told to parse before it was given anything to read");
  const fetched = await pending;
  engine = fetched.engine;
  engine.reset(order.repo);
  for (const file of order.manifests) engine.addFile(file.path, file.content);
  for (const file of fetched.files) engine.addFile(file.path, file.content);
  // The texts live on in the engine only.
  fetched.files.length = 0;
  const shared = own(engine.gather(order.metadata));
  post({ type: "gathered", shared, held: engine.held }, [shared]);
}

function emitStep(order: Extract<Order, { type: "emit" }>): void {
  if (engine === null) throw new Error("a reader was told to emit before it had parsed anything");
  const bytes = own(engine.emit(new Uint8Array(order.shared)));
  post({ type: "facts", bytes }, [bytes]);
}

function quoteStep(order: Extract<Order, { type: "quote" }>): void {
  if (engine === null) throw new Error("a reader was asked to quote before it had read anything");
  post({ type: "quoted", report: engine.quote(order.report) });
}

// Orders are taken as they arrive: a parse waiting for its downloads holds up
// nothing after it.
async function handle(order: Order): Promise<void> {
  try {
    if (order?.type === "fetch") fetchStep(order);
    else if (order?.type === "parse") await parseStep(order);
    else if (order?.type === "emit") emitStep(order);
    else if (order?.type === "quote") quoteStep(order);
  } catch (e) {
    fail(e);
  }
}

scope.addEventListener("message", (event) => {
  const given = (event.data as { port?: unknown } | null)?.port;
  if (!(given instanceof MessagePort)) return;
  port = given;
  port.onmessage = (m: MessageEvent<Order>) => void handle(m.data);
});
