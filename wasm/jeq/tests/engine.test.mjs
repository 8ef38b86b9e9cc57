// WasmEngine, the page's class over one instance, loading the module over
// loopback HTTP the way the report's workers do.
import test, { after } from "node:test";
import assert from "node:assert/strict";
import http from "node:http";
import { bytes, initialMemory, loadWasmEngine, workspace } from "./support.mjs";

const { WasmEngine, OUT_OF_MEMORY, NOTHING_RETURNED, REPLY_TOO_LONG } = await loadWasmEngine();

// Serves the module as application/wasm, as a plain download, or not at all;
// counts the requests of each path.
const requests = {};
const server = http.createServer((req, res) => {
  requests[req.url] = (requests[req.url] ?? 0) + 1;
  if (req.url === "/jeq.wasm") res.writeHead(200, { "content-type": "application/wasm" }).end(bytes);
  else if (req.url === "/plain.wasm") res.writeHead(200, { "content-type": "application/octet-stream" }).end(bytes);
  else res.writeHead(404, { "content-type": "text/plain" }).end("no such file");
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const base = `http://127.0.0.1:${server.address().port}`;
after(() => server.close());

const encode = (text) => new TextEncoder().encode(text);
const decode = (data) => new TextDecoder().decode(data);

test("warm compiles while the module streams in, once per worker", async () => {
  WasmEngine.compiled = null;
  const module = await WasmEngine.warm(`${base}/jeq.wasm`);
  assert.ok(module instanceof WebAssembly.Module);
  assert.equal(await WasmEngine.warm(`${base}/elsewhere.wasm`), module);
  assert.equal(requests["/elsewhere.wasm"], undefined);
  const a = await WasmEngine.load(`${base}/jeq.wasm`);
  const b = await WasmEngine.load(`${base}/jeq.wasm`);
  a.reset("org/a");
  a.addFile("src/lib.rs", "");
  assert.equal(a.fileCount, 1);
  assert.equal(b.fileCount, 0, "each load makes its own instance");
});

test("a server that does not say application/wasm: the body is fetched again and compiled", async () => {
  WasmEngine.compiled = null;
  const before = requests["/plain.wasm"] ?? 0;
  const engine = await WasmEngine.load(`${base}/plain.wasm`);
  assert.equal(requests["/plain.wasm"] - before, 2);
  assert.equal(engine.held, initialMemory);
});

test("a failed compilation fails every later load the same way", async () => {
  WasmEngine.compiled = null;
  const failure = await WasmEngine.warm(`${base}/missing.wasm`).catch((e) => e);
  assert.ok(failure instanceof Error);
  assert.match(failure.message, /404/);
  await assert.rejects(WasmEngine.load(`${base}/jeq.wasm`), (e) => e === failure);
  WasmEngine.compiled = null;
});

test("the whole road of one instance, with progress", async () => {
  let total = -1;
  let ones = 0;
  const engine = await WasmEngine.load(`${base}/jeq.wasm`, { total: (n) => (total = n), one: () => ones++ });
  engine.reset("org/tally");
  for (const [path, text] of Object.entries(workspace)) engine.addFile(path, text);
  assert.equal(engine.fileCount, Object.keys(workspace).length);
  const { json, ms } = engine.dataset("org/tally");
  assert.ok(Number.isInteger(ms) && ms >= 0);
  const dataset = JSON.parse(json);
  assert.equal(dataset.repo, "org/tally");
  assert.equal(total, ones);
  assert.ok(ones > 10);
  assert.deepEqual(engine.score().scores, dataset.score.scores);
  assert.deepEqual(engine.score("").scores, dataset.score.scores);
  assert.match(engine.score("{").error, /.+/);
  assert.match(engine.facts(), /^\{"t":"header","schema":"0.1.0","extractor":"rust","root":"org\/tally"\}\n/);
  assert.ok(engine.held >= 65536);

  const metadata = engine.manifests();
  const summary = engine.gather(metadata);
  assert.ok(summary instanceof Uint8Array);
  engine.mergeReset();
  engine.mergeAdd(summary);
  const merged = engine.mergeDone();
  const stream = engine.emit(merged);
  assert.ok(stream instanceof Uint8Array);
  engine.foldReset();
  engine.foldAdd(stream);
  engine.foldAdd(encode('{"message":"nothing has been gathered here yet","t":"error"}'));
  const folded = JSON.parse(engine.foldDone("org/tally").json);
  assert.deepEqual(folded.totals, dataset.totals);
  const quoted = JSON.parse(engine.quote(JSON.stringify(folded.score)));
  assert.deepEqual(quoted.rules, dataset.score.rules);
});

test("its failures: refused summaries, memory that runs out, replies that do not fit", async () => {
  const engine = await WasmEngine.load(`${base}/jeq.wasm`);
  assert.throws(() => engine.mergeAdd(encode('{"error":"metadata: oops"}')), {
    message: "shared facts: missing field `constants`",
  });
  assert.equal(decode(engine.emit(encode("{}"))), '{"message":"shared facts: missing field `constants`","t":"error"}');

  assert.deepEqual(engine.put(""), [1, 0]);
  const starved = new WasmEngine({ ...engine.exports, jeq_alloc: () => 0 });
  assert.throws(() => starved.put("x"), { message: OUT_OF_MEMORY });
  assert.throws(() => starved.putBytes(new Uint8Array(3)), { message: OUT_OF_MEMORY });
  assert.throws(() => starved.reset("org/x"), { message: OUT_OF_MEMORY });
  assert.deepEqual(starved.put(""), [0, 0]);

  assert.throws(() => engine.take(0), { message: NOTHING_RETURNED });
  assert.throws(() => engine.take(engine.held - 3), { message: NOTHING_RETURNED });
  const [p] = engine.putBytes(new Uint8Array([0xff, 0xff, 0xff, 0x7f]));
  assert.throws(() => engine.takeBytes(p), { message: REPLY_TOO_LONG });
  const [empty] = engine.putBytes(new Uint8Array(4));
  assert.equal(engine.take(empty), "");

  // The input block is freed when the call fails, and the instance stays usable.
  const freed = [];
  const watched = new WasmEngine({ ...engine.exports, jeq_free: (pointer, length) => freed.push([pointer, length]) });
  assert.throws(() => watched.withString("abc", () => { throw new Error("call failed"); }), { message: "call failed" });
  assert.equal(freed.length, 1);
  assert.equal(freed[0][1], 3);
  assert.equal(engine.quote("{}"), "{}");
});
