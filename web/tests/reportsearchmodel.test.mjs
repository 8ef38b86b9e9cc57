// The search dialog's index and ranking, as tables of cases against the
// page's own module.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { pageModule } from "./modules.mjs";

const { initials, buildIndex, matchScore, rankHits, footerCounts, functionsHint, opensSearch } = await pageModule("report/search/searchIndex");

// A dataset holding only what the index reads.
function ds({ packages = [], files = [], types = [], functions = [], totals = {} } = {}) {
  return {
    packages: packages.map((p) => ({ bins: [], deps: [], eff: {}, ext: 0, files: 1, id: `pkg:${p.name}`, lines: 10, ...p })),
    files: files.map((f) => ({ eff: {}, id: `file:${f.path}`, lines: 10, n: 1, pkg: null, ...f })),
    types: types.map((t) => ({ fields: [], file: null, id: `type:${t.name}`, k: "struct", lines: 1, pkg: null, uses: 0, ...t })),
    functions: functions.map((f) => ({ eff: [], file: null, id: `sym:${f.name}`, k: "fn", lines: 1, p: [], pkg: null, r: null, ...f })),
    totals: { edges: 0, lines: 0, nodes: 0, notable: functions.length, types: types.length, functions: functions.length, ...totals },
  };
}
const weight = (n) => Math.min(24, 7 * Math.log10(n + 1));
const entry = (name) => ({ name, lower: name.toLowerCase(), initials: initials(name) });
const named = (hits) => hits.map((h) => `${h.entry.kind} ${h.entry.name}`);

describe("initials", () => {
  // [name, initials]
  const cases = [
    ["ScoreRingView", "srv"],
    ["read_file_lines", "rfl"],
    ["src/lib.rs", "slr"],
    ["HTTPServer", "h"],
    ["parseHTTP", "ph"],
    ["foo::Bar-baz qux.Quux", "fbbqq"],
    ["_x9y", "x"],
    ["a1_2b", "a2"],
    ["ÉcoleNormale", "n"],
    ["", ""],
  ];
  for (const [name, want] of cases) it(`${JSON.stringify(name)} gives ${JSON.stringify(want)}`, () => assert.equal(initials(name), want));
});

describe("match score", () => {
  const words = Array.from({ length: 50 }, (_, i) => String.fromCharCode(97 + (i % 26))).join("_");
  // [name, query, score]
  const cases = [
    ["ring", "ring", 1000],
    ["RingBuffer", "ring", 800 - 6],
    ["score_ring", "ring", 560 - 6],
    ["ScoreRingView", "srv", 640],
    ["ScoreRingView", "sr", 640 - 1],
    ["RingBuffer", "rb", 640],
    ["ribbon", "ib", 420 - 1],
    // All of its initials: the initials rule comes before the scattered walk.
    ["read_buf_now", "rbn", 640],
    ["my_read_buf_now", "rbn", 200],
    ["ribbon", "rbn", 0],
    // One character never matches by initials.
    ["_x", "x", 560 - 1],
    [`ab${"c".repeat(100)}`, "ab", 800 - 60],
    [`${"a".repeat(50)}zq`, "zq", 420 - 40],
    [`${"a".repeat(50)}_zq`, "zq", 560 - 40],
    [words, "ab", 640 - 40],
    // Scattered: word starts and camel humps, runs add up.
    ["foo_bar", "fba", 206],
    ["RingBuffer", "rbu", 206],
    ["read_buf_now", "rebuno", 218],
    // The first later occurrence decides: the r of "score" is no word start.
    ["ScoreRingView", "srin", 0],
    ["ring", "ringo", 0],
  ];
  for (const [name, q, want] of cases) it(`${q} on ${name.slice(0, 24)}: ${want}`, () => assert.equal(matchScore(entry(name), q), want));
});

describe("the index", () => {
  const data = ds({
    packages: [{ name: "core", files: 3, lines: 120 }],
    files: [
      { path: "core/src/lib.rs", pkg: "pkg:core", lines: 40 },
      { path: "loose.rs", pkg: "pkg:gone", lines: 0 },
    ],
    types: [
      { name: "Shape", k: "enum", uses: 0, pkg: "core", file: "core/src/lib.rs" },
      { name: "Point", uses: 5 },
    ],
    functions: [
      { name: "spawn_one", eff: ["spawns"], lines: 9, pkg: "core", file: "core/src/lib.rs" },
      { name: "spawn_two", eff: ["effect_fs", "spawns"] },
      { name: "three", p: [["a", "u8", []], ["b", "u8", []], ["c", "u8", []]] },
    ],
  });

  it("lists crates, files, types and functions, each in dataset order, with their columns and places", () => {
    const rows = buildIndex(data).entries.map((e) => [e.kind, e.name, e.where, e.note, e.key, e.rank, e.go]);
    assert.deepEqual(rows, [
      ["crate", "core", "3 files", "120 lines", "pkg:core", weight(120), { pkg: "core", file: null, level: "L3" }],
      ["file", "core/src/lib.rs", "core", "40 lines", "file:core/src/lib.rs", weight(40), { pkg: "core", file: "core/src/lib.rs", level: "L4" }],
      ["file", "loose.rs", "", "0 lines", "file:loose.rs", 0, { pkg: null, file: "loose.rs", level: "L4" }],
      ["type", "Shape", "core", "enum", "type:Shape", 0, { pkg: "core", file: "core/src/lib.rs", level: "L4", focus: "Shape" }],
      ["type", "Point", "", "5 uses", "type:Point", weight(20), { pkg: null, file: null, level: "L4", focus: "Point" }],
      ["function", "spawn_one", "core", "1 effect", "sym:spawn_one", weight(9), { pkg: "core", file: "core/src/lib.rs", level: "L5", focus: "spawn_one" }],
      ["function", "spawn_two", "", "2 effects", "sym:spawn_two", weight(1), { pkg: null, file: null, level: "L5", focus: "spawn_two" }],
      ["function", "three", "", "3 params", "sym:three", weight(1), { pkg: null, file: null, level: "L5", focus: "three" }],
    ]);
  });

  it("caps the size weight at 24", () => {
    const big = buildIndex(ds({ packages: [{ name: "huge", lines: 1e9 }], types: [{ name: "T", uses: 1e6 }] }));
    assert.deepEqual(big.entries.map((e) => e.rank), [24, 24]);
  });

  // [functions listed, functions in all, types in all, footer, hint]
  const footers = [
    [40, 900, 2, ["1 crates", "0 files", "2 types", "40 of 900 functions"], " Functions are searchable where they carry an effect, return an unstructured error, or take three or more parameters — 40 of 900."],
    [3, 3, 7, ["1 crates", "0 files", "2 of 7 types", "3 functions"], null],
  ];
  for (const [listed, all, types, footer, hint] of footers) {
    it(`counts ${listed} of ${all} functions and ${types} types`, () => {
      const fns = Array.from({ length: listed }, (_, i) => ({ name: `f${i}`, eff: ["spawns"] }));
      const index = buildIndex(ds({ packages: [{ name: "c" }], types: [{ name: "A" }, { name: "B" }], functions: fns, totals: { functions: all, types } }));
      assert.deepEqual(footerCounts(index), footer);
      assert.equal(functionsHint(index), hint);
    });
  }
});

describe("ranking", () => {
  it("srv finds ScoreRingView by its initials", () => {
    const index = buildIndex(ds({ types: [{ name: "ScoreRingView", uses: 3 }, { name: "Other" }] }));
    const [hit, ...rest] = rankHits(index, "srv");
    assert.deepEqual([hit.entry.name, hit.score, rest.length], ["ScoreRingView", 640 + 12 + weight(12), 0]);
  });

  it("ring puts the crate, then the type, then the function", () => {
    const index = buildIndex(
      ds({ packages: [{ name: "ring", lines: 5 }], types: [{ name: "RingBuffer", uses: 9 }], functions: [{ name: "score_ring", lines: 400 }, { name: "unrelated" }] }),
    );
    const hits = rankHits(index, "ring");
    assert.deepEqual(named(hits), ["crate ring", "type RingBuffer", "function score_ring"]);
    assert.deepEqual(
      hits.map((h) => h.score),
      [1000 + 30 + weight(5), 794 + 12 + weight(36), 554 + 8 + weight(400)],
    );
  });

  it("white space does not count", () => {
    const index = buildIndex(ds({ files: [{ path: "src/tree.rs" }, { path: "s/t.rs" }, { path: "stub.rs" }] }));
    assert.deepEqual(rankHits(index, "s t"), rankHits(index, "st"));
    assert.deepEqual(rankHits(index, " S\tT "), rankHits(index, "st"));
    assert.equal(rankHits(index, "st").length, 3);
  });

  it("an empty query lists the five largest crates, then the five most-used types", () => {
    const packages = [3, 900, 50, 900, 7, 400, 1].map((lines, i) => ({ name: `p${i}`, lines }));
    const types = [2, 0, 30, 30, 1, 9].map((uses, i) => ({ name: `T${i}`, uses }));
    const index = buildIndex(ds({ packages, types, files: [{ path: "huge.rs", lines: 1e6 }], functions: [{ name: "f", lines: 1e6 }] }));
    const want = ["crate p1", "crate p3", "crate p5", "crate p2", "crate p4", "type T2", "type T3", "type T5", "type T0", "type T4"];
    assert.deepEqual(named(rankHits(index, "")), want);
    assert.deepEqual(named(rankHits(index, "   ")), want);
    assert.deepEqual(rankHits(index, "").map((h) => h.score).slice(0, 2), [weight(900), weight(900)]);
  });

  it("six weak matches at most, after every strong one", () => {
    // Matched by their word starts only.
    const weak = Array.from({ length: 10 }, (_, i) => ({ path: `a${"_q".repeat(i + 1)}_b_c.rs`, lines: i }));
    const index = buildIndex(ds({ files: weak }));
    const hits = rankHits(index, "abc");
    assert.equal(hits.length, 6);
    assert.ok(hits.every((h) => matchScore(h.entry, "abc") <= 300));
    // The largest files first.
    assert.deepEqual(hits.map((h) => h.entry.rank), [9, 8, 7, 6, 5, 4].map(weight));
    const mixed = buildIndex(ds({ files: [...weak, { path: "abc.rs" }, { path: "x_abc" }] }));
    assert.deepEqual(
      rankHits(mixed, "abc").map((h) => h.entry.name).slice(0, 2),
      ["abc.rs", "x_abc"],
    );
    assert.equal(rankHits(mixed, "abc").length, 8);
  });

  it("24 hits at most", () => {
    const strong = Array.from({ length: 30 }, (_, i) => ({ name: `Node${i}`, uses: i }));
    const hits = rankHits(buildIndex(ds({ types: strong })), "node");
    assert.equal(hits.length, 24);
    assert.equal(hits[0].entry.name, "Node29");
  });

  it("equal totals put the shorter name first, then the earlier entry", () => {
    const files = [{ path: "y_abcd" }, { path: "x_ab" }, { path: "w_ab" }, { path: "v_abc" }];
    const hits = rankHits(buildIndex(ds({ files })), "ab");
    assert.ok(hits.every((h) => h.score === 558 + weight(10)));
    assert.deepEqual(hits.map((h) => h.entry.name), ["x_ab", "w_ab", "v_abc", "y_abcd"]);
  });
});

describe("opening keys", () => {
  const key = (k, mods = {}) => ({ key: k, metaKey: false, ctrlKey: false, ...mods });
  const field = { tagName: "INPUT", type: "text" };
  // [what, event, target, opens]
  const cases = [
    ["ctrl+k on the page", key("k", { ctrlKey: true }), { tagName: "BODY" }, true],
    ["cmd+k in a field", key("k", { metaKey: true }), field, true],
    ["ctrl+k in a text area", key("k", { ctrlKey: true }), { tagName: "TEXTAREA" }, true],
    ["k alone", key("k"), { tagName: "BODY" }, false],
    ["/ on the page", key("/"), { tagName: "BODY" }, true],
    ["/ on a button", key("/"), { tagName: "BUTTON" }, true],
    ["/ on a slider", key("/"), { tagName: "INPUT", type: "range" }, true],
    ["/ in a field", key("/"), field, false],
    ["/ in a search field", key("/"), { tagName: "INPUT", type: "search" }, false],
    ["/ in a text area", key("/"), { tagName: "TEXTAREA" }, false],
    ["/ in an editable element", key("/"), { tagName: "DIV", isContentEditable: true }, false],
    ["ctrl+/", key("/", { ctrlKey: true }), { tagName: "BODY" }, false],
  ];
  for (const [what, e, target, want] of cases) it(what, () => assert.equal(opensSearch(e, target), want));
});
