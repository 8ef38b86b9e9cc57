// How an analysis is split: the number of readers and the slices, under node.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { pageModule } from "./modules.mjs";

const { readerCount, readerLanes, slices } = await pageModule("report/analysis/plan");

describe("the reader count", () => {
  // [forced, sources, processors, memory GiB, readers]
  const cases = [
    [undefined, 0, 8, 8, 1],
    [undefined, 1200, 8, 8, 1],
    [undefined, 1201, 8, 8, 3],
    [undefined, 2000, 8, 8, 4],
    [undefined, 9000, 16, 32, 4],
    [undefined, 2000, 2, 8, 2],
    [undefined, 2000, 8, 2, 2],
    [undefined, 2000, 8, 4, 3],
    [undefined, 2000, 8, 0.5, 2],
    [undefined, 2000, undefined, undefined, 3],
    [undefined, 2000, 0, undefined, 3],
    [undefined, 1201, 1, 8, 2],
    [1, 9000, 8, 8, 1],
    [6, 10, 8, 8, 6],
    [3, 0, 8, 8, 3],
    [0, 2000, 8, 8, 4],
    [Number.NaN, 2000, 8, 8, 4],
  ];
  for (const [forced, sources, cores, memory, readers] of cases) {
    it(`${sources} sources, ${cores} processors, ${memory} GiB, forced ${forced}: ${readers}`, () => {
      assert.equal(readerCount(forced, sources, cores, memory), readers);
    });
  }
});

describe("slices and lanes", () => {
  it("consecutive slices that cover every source once", () => {
    assert.deepEqual(slices(10, 3), [[0, 3], [3, 6], [6, 10]]);
    assert.deepEqual(slices(2, 3), [[0, 0], [0, 1], [1, 2]]);
    assert.deepEqual(slices(0, 2), [[0, 0], [0, 0]]);
    for (const [n, k] of [[1201, 3], [2500, 4], [7, 16]]) {
      const cut = slices(n, k);
      assert.equal(cut.length, k);
      assert.equal(cut[0][0], 0);
      assert.equal(cut.at(-1)[1], n);
      for (let i = 1; i < k; i += 1) assert.equal(cut[i][0], cut[i - 1][1]);
      const sizes = cut.map(([a, b]) => b - a);
      assert.ok(Math.max(...sizes) - Math.min(...sizes) <= 1);
    }
  });

  it("about twelve downloads at once, at least two per reader", () => {
    assert.deepEqual([1, 2, 3, 4, 5, 6, 8, 16].map(readerLanes), [12, 6, 4, 3, 2, 2, 2, 2]);
  });
});
