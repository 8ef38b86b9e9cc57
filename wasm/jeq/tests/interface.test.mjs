// The module's boundary: what it imports and exports, its memory, its blocks.
import test from "node:test";
import assert from "node:assert/strict";
import { compiled, initialMemory, instance } from "./support.mjs";

const exportNames = [
  "jeq_alloc", "jeq_free", "jeq_reset", "jeq_add_file", "jeq_file_count", "jeq_manifests",
  "jeq_gather", "jeq_merge_reset", "jeq_merge_add", "jeq_merge_done", "jeq_emit",
  "jeq_fold_reset", "jeq_fold_add", "jeq_fold_done", "jeq_dataset", "jeq_quote", "jeq_score", "jeq_facts",
];

test("the module imports the two progress functions of jeq and nothing else", () => {
  assert.deepEqual(WebAssembly.Module.imports(compiled), [
    { module: "jeq", name: "parsing_total", kind: "function" },
    { module: "jeq", name: "parsed_one", kind: "function" },
  ]);
});

test("the module exports its memory and the 18 functions and nothing else", () => {
  const exports = WebAssembly.Module.exports(compiled);
  assert.deepEqual(
    exports.map((e) => `${e.kind} ${e.name}`).sort(),
    ["memory memory", ...exportNames.map((n) => `function ${n}`)].sort(),
  );
});

test("the memory starts at the initial size the build sets and grows on demand", () => {
  const { x, put } = instance();
  const start = x.memory.buffer.byteLength;
  assert.ok(initialMemory > 0, "JEQ_WASM_INITIAL_MEMORY names the build's initial memory");
  assert.equal(start, initialMemory);
  assert.equal(start % 65536, 0);
  put("x".repeat(3 * start));
  assert.ok(x.memory.buffer.byteLength > start);
});

test("allocation: 0 bytes answer 1, too many answer 0 and the instance stays usable", () => {
  const { x, reply } = instance();
  assert.equal(x.jeq_alloc(0), 1);
  x.jeq_free(1, 0);
  for (const length of [2 ** 31, 2 ** 32 - 1]) assert.equal(x.jeq_alloc(length) >>> 0, 0);
  // More than the memory can ever grow to, though under 2^31 on its own.
  const blocks = [];
  for (;;) {
    const p = x.jeq_alloc(2 ** 30) >>> 0;
    if (p === 0) break;
    blocks.push(p);
    assert.ok(blocks.length < 5);
  }
  for (const p of blocks) x.jeq_free(p, 2 ** 30);
  assert.equal(reply("jeq_quote", "{}"), "{}");
});

test("free releases only the blocks handed out and not yet taken back", () => {
  const { x, memory } = instance();
  const a = x.jeq_alloc(64) >>> 0;
  memory().fill(7, a, a + 64);
  // Not blocks of the module's, or not with that length: ignored.
  for (const [p, n] of [[a + 8, 8], [a, 32], [12345, 10], [0xfffffff0, 16], [a, 0], [0, 64]]) x.jeq_free(p, n);
  x.jeq_free(a, 64);
  x.jeq_free(a, 64);
  // Released once only: two new blocks of its size are two blocks.
  const b = x.jeq_alloc(64) >>> 0;
  const c = x.jeq_alloc(64) >>> 0;
  assert.notEqual(b, c);
});

test("every pointer and length is checked against the memory before it is read", () => {
  const { x, take, reply } = instance();
  const size = x.memory.buffer.byteLength;
  const outside = [
    [size - 2, 4],
    [size, 1],
    [0xffffffff, 2],     // would wrap around to 1
    [1, 0xffffffff],
  ];
  for (const [p, n] of outside) {
    assert.deepEqual(JSON.parse(take(x.jeq_gather(p, n))), { error: "input outside memory" });
    assert.deepEqual(JSON.parse(take(x.jeq_merge_add(p, n))), { error: "input outside memory" });
    assert.deepEqual(JSON.parse(take(x.jeq_fold_add(p, n))), { error: "input outside memory" });
    assert.deepEqual(JSON.parse(take(x.jeq_quote(p, n))), { error: "input outside memory" });
    assert.deepEqual(JSON.parse(take(x.jeq_score(p, n))), { error: "input outside memory" });
    assert.deepEqual(JSON.parse(take(x.jeq_fold_done(p, n, 0, 0))), { error: "input outside memory" });
    assert.deepEqual(JSON.parse(take(x.jeq_dataset(0, 0, p, n))), { error: "input outside memory" });
    assert.deepEqual(JSON.parse(take(x.jeq_emit(p, n))), { message: "input outside memory", t: "error" });
    // The void exports do nothing.
    x.jeq_reset(p, n);
    x.jeq_add_file(p, n, 0, 0);
    x.jeq_add_file(0, 0, p, n);
  }
  assert.equal(x.jeq_file_count(), 0);
  // The empty text: a null pointer or a zero length.
  x.jeq_add_file(0, 5, 0xfffffff0, 0);
  assert.equal(x.jeq_file_count(), 1);
  assert.equal(reply("jeq_quote", "{}"), "{}");
});

test("a reply is a little-endian length and the payload, nothing after it", () => {
  const { x, memory, call } = instance();
  const p = call("jeq_fold_add", "") >>> 0;
  assert.equal(new DataView(x.memory.buffer).getUint32(p, true), 2);
  assert.equal(new TextDecoder().decode(memory().slice(p + 4, p + 6)), "{}");
  x.jeq_free(p, 6);
});
