// The module's side of bench_wasm: node wasm_bench.mjs MODULE SNAPSHOT.json
// analyses the snapshot ({path: text}) with jeq_dataset, best of three on one
// instance, and prints {"ms", "compile_ms", "held"} on one line.
import { readFileSync } from "node:fs";

const [modulePath, snapshotPath] = process.argv.slice(2);
const encoder = new TextEncoder();

let started = performance.now();
const module = await WebAssembly.compile(readFileSync(modulePath));
const compileMs = performance.now() - started;
const x = new WebAssembly.Instance(module, { jeq: { parsing_total() {}, parsed_one() {} } }).exports;

function put(text) {
  const bytes = encoder.encode(text);
  const p = x.jeq_alloc(bytes.length) >>> 0;
  if (bytes.length) new Uint8Array(x.memory.buffer, p, bytes.length).set(bytes);
  return [p, bytes.length];
}
function call(name, ...texts) {
  const blocks = texts.map(put);
  try {
    return x[name](...blocks.flat()) >>> 0;
  } finally {
    for (const [p, n] of blocks) x.jeq_free(p, n);
  }
}

const files = JSON.parse(readFileSync(snapshotPath, "utf8"));
call("jeq_reset", "bench");
for (const [path, text] of Object.entries(files)) call("jeq_add_file", path, text);
let best = Infinity;
for (let round = 0; round < 3; round++) {
  started = performance.now();
  const reply = call("jeq_dataset", "bench", "");
  best = Math.min(best, performance.now() - started);
  const n = new DataView(x.memory.buffer).getUint32(reply, true);
  x.jeq_free(reply, n + 4);
}
console.log(JSON.stringify({ ms: best, compile_ms: compileMs, held: x.memory.buffer.byteLength }));
