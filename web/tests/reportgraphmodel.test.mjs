// The crate graph's pure parts as tables of cases: nodes, edges and what is
// new, sizes and labels, bundles and curves, fitting and zooming, and the
// layout settings read back from storage.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { pageModule } from "./modules.mjs";

const model = await pageModule("report/graph/model");
const geo = await pageModule("report/graph/geometry");
const settings = await pageModule("report/graph/settings");

const pkg = (name, deps = [], more = {}) => ({ id: `pkg:${name}`, name, files: 1, lines: 10, ext: 0, bins: [], deps, ...more });

describe("crate nodes and edges", () => {
  it("weighs by lines and writes what a node is", () => {
    const nodes = model.crateNodes([
      pkg("core", [], { files: 2, lines: 10000, ext: 1 }),
      pkg("cli", [], { files: 12, lines: 2500, ext: 3, bins: ["jeq", "jeqdev"] }),
      pkg("empty", [], { files: 0, lines: 0 }),
    ]);
    assert.deepEqual(nodes, [
      { id: "pkg:core", label: "core", kind: "crate", weight: 1, meta: "2 files · 10,000 lines · 1 external dependency" },
      { id: "pkg:cli", label: "cli", kind: "crate", weight: 0.25, meta: "12 files · 2,500 lines · 3 external dependencies\nbinaries: jeq, jeqdev" },
      { id: "pkg:empty", label: "empty", kind: "crate", weight: 0, meta: "0 files · 0 lines" },
    ]);
    assert.equal(model.crateNodes([pkg("z", [], { lines: 0 })])[0].weight, 0);
  });

  // [packages, edges as from>to]
  const cases = [
    [[pkg("a", ["a", "serde", "tokio"])], []],
    [[pkg("a", ["b"]), pkg("b", ["a"])], ["pkg:a→pkg:b", "pkg:b→pkg:a"]],
    [[pkg("a", ["b", "b"]), pkg("b")], ["pkg:a→pkg:b", "pkg:a→pkg:b"]],
    // Names that repeat: the last package of that name is the one meant.
    [[pkg("a", ["b"]), { ...pkg("b"), id: "pkg:b1" }, { ...pkg("b"), id: "pkg:b2" }], ["pkg:a→pkg:b2"]],
    [[pkg("c", ["a", "b"]), pkg("a"), pkg("b", ["a"])], ["pkg:c→pkg:a", "pkg:c→pkg:b", "pkg:b→pkg:a"]],
  ];
  it("draws a dependency only between two packages of the repository", () => {
    for (const [packages, want] of cases) {
      const edges = model.crateEdges(packages);
      assert.deepEqual(edges.map((e) => e.id), want);
      for (const e of edges) assert.equal(e.id, `${e.from}→${e.to}`);
    }
  });

  // [current, earlier, fresh ids]
  const fresh = [
    [[pkg("a", ["b"]), pkg("b")], [pkg("a", ["b"]), pkg("b")], []],
    [[pkg("a", ["b", "c"]), pkg("b"), pkg("c")], [pkg("a", ["b"]), pkg("b")], ["pkg:c", "pkg:a→pkg:c"]],
    // An old pair between renamed ids is still old: pairs go by name.
    [[{ ...pkg("a", ["b"]), id: "x" }, { ...pkg("b"), id: "y" }], [pkg("a", ["b"]), pkg("b")], []],
    [[pkg("a", ["b"]), pkg("b")], [pkg("b", ["a"]), pkg("a")], ["pkg:a→pkg:b"]],
    [[pkg("a")], [], ["pkg:a"]],
  ];
  it("finds nodes and edges new since the earlier packages", () => {
    for (const [now, before, want] of fresh) assert.deepEqual([...model.freshIds(now, before)].sort(), [...want].sort());
  });

  it("counts the legend over the inputs", () => {
    const nodes = model.crateNodes([pkg("a"), pkg("b")]);
    const edges = [
      { id: "a→b", from: "pkg:a", to: "pkg:b" },
      { id: "a→b", from: "pkg:a", to: "pkg:b" },
      { id: "a→gone", from: "pkg:a", to: "pkg:gone" },
    ];
    assert.deepEqual(model.legend(nodes, edges, null, null), { newNodes: null, newEdges: null, totals: "2 nodes · 3 edges" });
    assert.deepEqual(model.legend(nodes, edges, new Set(["pkg:b", "a→b"]), "abc1234"), { newNodes: "1 node", newEdges: "2 edges", totals: "2 nodes · 3 edges" });
    assert.deepEqual(model.legend(nodes, edges, new Set(), "abc1234"), { newNodes: "0 nodes", newEdges: "0 edges", totals: "2 nodes · 3 edges" });
    assert.deepEqual(model.legend(nodes, edges, new Set(["a→gone"]), "abc1234").newEdges, "1 edge");
  });
});

describe("graph geometry", () => {
  it("sizes nodes and cuts long labels", () => {
    for (const [w, r] of [[1, 30], [0, 22], [0.5, 26], [0.06, 22]]) assert.equal(geo.radius(w), r, `weight ${w}`);
    const cases = [
      ["a".repeat(30), `${"a".repeat(21)}…`],
      ["b".repeat(22), "b".repeat(22)],
      ["c".repeat(23), `${"c".repeat(21)}…`],
      ["short", "short"],
      // Counted in characters, so a cut never splits one.
      ["🦀".repeat(23), `${"🦀".repeat(21)}…`],
    ];
    for (const [label, want] of cases) assert.equal(geo.cutLabel(label), want);
  });

  // [edges, offsets]
  const bundles = [
    [[["a", "b"]], [0]],
    [[["a", "b"], ["b", "a"]], [-0.5, 0.5]],
    [[["a", "b"], ["c", "d"], ["b", "a"], ["a", "b"]], [-1, 0, 0, 1]],
  ];
  it("spreads the edges of one bundle evenly", () => {
    for (const [pairs, want] of bundles) assert.deepEqual(geo.bundleOffsets(pairs.map(([from, to]) => ({ from, to }))), want);
  });

  // [a, b, offset, from, to, path]
  const paths = [
    [{ x: 0, y: 0 }, { x: 100, y: 0 }, 0, "a", "b", "M24,0Q50,14 73,0"],
    // The other direction bends towards the same absolute side.
    [{ x: 100, y: 0 }, { x: 0, y: 0 }, 0, "b", "a", "M76,0Q50,14 27,0"],
    // A mutual pair: offsets of opposite sign part the two curves.
    [{ x: 0, y: 0 }, { x: 100, y: 0 }, -0.5, "a", "b", "M24,0Q50,-21.5 73,0"],
    [{ x: 100, y: 0 }, { x: 0, y: 0 }, 0.5, "b", "a", "M76,0Q50,21.5 27,0"],
    // The bend is at most 20 for the distance, and the offset stops at 5.
    [{ x: 0, y: 0 }, { x: 0, y: 1000 }, 9, "a", "b", "M0,24Q-95,500 0,973"],
    [{ x: 5, y: 5 }, { x: 5, y: 5 }, 0, "a", "b", "M5,5Q5,5 5,5"],
  ];
  it("curves an edge from outside its source to short of its target", () => {
    for (const [a, b, offset, from, to, want] of paths) assert.equal(geo.edgePath(a, b, offset, from, to), want, `${from}→${to} ${offset}`);
  });

  // [points, view]
  const fits = [
    [[], { x: 450, y: 280, k: 1 }],
    [[{ x: 0, y: 0 }], { x: 450, y: 280, k: 1 }],
    [[{ x: -100, y: -50 }, { x: 100, y: 50 }], { x: 450, y: 280, k: 1 }],
    [[{ x: -1000, y: 0 }, { x: 1000, y: 0 }], { x: 450, y: 280, k: 900 / 2160 }],
    [[{ x: 0, y: 0 }, { x: 0, y: 1000 }, { x: 200, y: 0 }], { x: 450 - (560 / 1160) * 100, y: 280 - (560 / 1160) * 500, k: 560 / 1160 }],
  ];
  it("fits the grown box of the centres, never enlarging", () => {
    for (const [points, want] of fits) {
      const got = geo.fitView(points);
      for (const key of ["x", "y", "k"]) assert.ok(Math.abs(got[key] - want[key]) < 1e-9, `${JSON.stringify(points)} ${key}: ${got[key]}`);
    }
  });

  it("zooms about a point and stops at 0.15 and 4", () => {
    const view = { x: 30, y: -20, k: 1.5 };
    const at = { x: 400, y: 300 };
    for (const delta of [120, -120, -500]) {
      const next = geo.zoomAbout(view, at, delta);
      assert.ok(Math.abs(next.k - 1.5 * Math.exp(-0.0015 * delta)) < 1e-9);
      const before = geo.toLayout(view, at);
      const after = geo.toLayout(next, at);
      assert.ok(Math.abs(before.x - after.x) < 1e-9 && Math.abs(before.y - after.y) < 1e-9, `delta ${delta}`);
    }
    assert.equal(geo.zoomAbout(view, at, 100000).k, 0.15);
    assert.equal(geo.zoomAbout(view, at, -100000).k, 4);
  });

  // [client point, shown box, view-box point]
  const boxes = [
    [[0, 0], { left: 0, top: 0, width: 900, height: 560 }, { x: 0, y: 0 }],
    [[450, 280], { left: 0, top: 0, width: 450, height: 280 }, { x: 900, y: 560 }],
    // Wider than the view box: the margins left and right are not part of it.
    [[50, 0], { left: 0, top: 0, width: 1000, height: 560 }, { x: 0, y: 0 }],
    [[960, 660], { left: 10, top: 100, width: 1000, height: 560 }, { x: 900, y: 560 }],
    [[100, 170], { left: 100, top: 100, width: 450, height: 420 }, { x: 0, y: 0 }],
  ];
  it("maps a client point into the view box", () => {
    for (const [[x, y], box, want] of boxes) assert.deepEqual(geo.toViewBox(x, y, box), want, JSON.stringify(box));
  });
});

describe("layout settings", () => {
  const D = { repulsion: 100, linkDist: 105, pad: 10, gravity: 5 };
  // [stored text, settings]
  const stored = [
    [null, D],
    ["", D],
    ["not json", D],
    ["[1,2]", D],
    ["42", D],
    ["null", D],
    ['{"repulsion":200}', { ...D, repulsion: 200 }],
    ['{"repulsion":150,"linkDist":105,"pad":10,"gravity":5}', { ...D, repulsion: 150 }],
    ['{"repulsion":1000,"linkDist":1,"pad":-5,"gravity":99}', { repulsion: 300, linkDist: 40, pad: 0, gravity: 12 }],
    ['{"repulsion":"150","linkDist":null,"pad":true,"gravity":{}}', D],
    ['{"repulsion":1e999}', D],
    ['{"pad":2.5,"other":7}', { ...D, pad: 2.5 }],
  ];
  it("takes a stored setting only as a finite number within its range", () => {
    for (const [text, want] of stored) assert.deepEqual(settings.parsePhysics(text), want, String(text));
  });

  it("turns settings into forces and cools large graphs more slowly", () => {
    assert.deepEqual(settings.forcesOf(D, 4), { charge: -140, linkDistance: 105, collide: 32, pull: 0.05 });
    assert.deepEqual(settings.forcesOf({ repulsion: 200, linkDist: 60, pad: 0, gravity: 12 }, 100), { charge: -900, linkDistance: 60, collide: 22, pull: 0.12 });
    for (const [n, rate] of [[1, 0.0228], [60, 0.0228], [61, 0.012], [500, 0.012]]) assert.equal(settings.coolingRate(n), rate, `${n} nodes`);
  });
});
