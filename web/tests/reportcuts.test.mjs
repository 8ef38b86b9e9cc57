// The level views' cuts through a dataset, as tables of cases against the
// page's own module: grouping of effects, paths, bars, focus, footers and
// the parts of a signature.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { pageModule } from "./modules.mjs";

const m = await pageModule("report/levels/model");

const spawn = (to, more = {}) => ({ k: "spawns", to, file: "src/a.rs", line: 1, pkg: null, sym: "f", ...more });
const env = (to) => ({ k: "reads_env", to, file: "src/a.rs", line: 2, pkg: null, sym: "f" });

describe("system cut", () => {
  it("lists programs by their number of sites, equal counts in the order first met", () => {
    const effects = [spawn("sh", { line: 10 }), spawn("<dynamic>", { line: 20 }), spawn("git"), env("HOME"), spawn("sh"), spawn("<dynamic>"), spawn("make"), spawn("<dynamic>")];
    assert.deepEqual(
      m.processRows(effects).map((r) => [r.to, r.sites, r.first.line]),
      [["<dynamic>", 3, 20], ["sh", 2, 10], ["git", 1, 1], ["make", 1, 1]],
    );
    assert.deepEqual(m.processRows([env("HOME")]), []);
  });

  it("counts variables, the most read first", () => {
    const effects = [env("HOME"), env("PATH"), spawn("sh"), env("HOME"), env("<dynamic>"), env("PATH"), env("PATH")];
    assert.deepEqual(m.envChips(effects), [
      { name: "PATH", reads: 3 },
      { name: "HOME", reads: 2 },
      { name: "<dynamic>", reads: 1 },
    ]);
  });

  // [via and its attributes, how the name is decided]
  const ways = [
    [{ via: "env", src: "cargo_path", env: "CARGO,RUSTC" }, { via: "env", src: "cargo_path", variable: "CARGO" }],
    [{ via: "env", src: "tool", env: "CC" }, { via: "env", src: "tool", variable: "CC" }],
    [{ via: "fn", src: "git_bin" }, { via: "fn", src: "git_bin" }],
    [{ via: "unresolved" }, { via: "unresolved" }],
    [{ via: "const" }, { via: "literal" }],
    [{ via: "binding" }, { via: "literal" }],
    [{ via: "literal" }, { via: "literal" }],
    [{}, { via: "literal" }],
  ];
  it("words how a program's name is decided", () => {
    for (const [attrs, want] of ways) assert.deepEqual(m.nameSource(spawn("x", attrs)), want, JSON.stringify(attrs));
  });
});

describe("files and crates", () => {
  // [path, shown]
  const paths = [
    ["crates/a/src/lib.rs", "src/lib.rs"],
    ["crates/a/lib.rs", "lib.rs"],
    ["build.rs", "build.rs"],
    ["src/main.rs", "src/main.rs"],
    ["a/b/c/d/e.rs", "c/d/e.rs"],
  ];
  it("drops a path's first two segments unless nothing would be left", () => {
    for (const [path, want] of paths) assert.equal(m.shortFilePath(path), want, path);
  });

  // [lines, largest, percent]
  const bars = [
    [1, 10000, 3],
    [10000, 10000, 100],
    [5000, 10000, 50],
    [249, 1000, 25],
    [0, 0, 3],
  ];
  it("sizes bars against the largest, never under 3 %", () => {
    for (const [lines, largest, want] of bars) assert.equal(m.barWidth(lines, largest), want, `${lines}/${largest}`);
  });

  it("orders by lines, equal sizes in their order", () => {
    const list = [{ id: "a", lines: 5 }, { id: "b", lines: 9 }, { id: "c", lines: 5 }];
    assert.deepEqual(m.byLines(list).map((x) => x.id), ["b", "a", "c"]);
    assert.deepEqual(list.map((x) => x.id), ["a", "b", "c"]);
  });

  it("introduces the file level with its scope", () => {
    assert.equal(m.filesIntro("core"), "In core. Ordered by size. Selecting one scopes Types and Functions.");
    assert.equal(m.filesIntro(null), "Ordered by size. Selecting one scopes Types and Functions.");
  });
});

const type = (name, uses, more = {}) => ({ fields: [], file: null, id: `type:${name}:${uses}`, k: "struct", lines: 1, name, pkg: null, uses, ...more });

describe("types and focus", () => {
  const many = Array.from({ length: 130 }, (_, i) => type(`T${i}`, 200 - i));

  // [types, focus, first rows, marked rows, row count]
  const cases = [
    [[type("A", 1), type("B", 5), type("C", 1)], null, ["B", "A", "C"], [], 3],
    [many, null, ["T0", "T1"], [], 120],
    [many, "T125", ["T125", "T0"], ["T125"], 120],
    [[type("A", 3), type("Config", 2, { id: "x1" }), type("B", 2), type("Config", 2, { id: "x2" })], "Config", ["Config", "Config", "A", "B"], ["x1", "x2"], 4],
    [[type("A", 3), type("B", 2)], "Missing", ["A", "B"], [], 2],
    [[], "A", [], [], 0],
  ];
  it("orders by use, brings the focus to the top, then keeps 120", () => {
    for (const [types, focus, first, marked, n] of cases) {
      const rows = m.typeRows(types, focus);
      assert.deepEqual(rows.slice(0, first.length).map((r) => r.item.name), first, `${focus}`);
      assert.deepEqual(rows.filter((r) => r.marked).map((r) => (r.item.id.startsWith("x") ? r.item.id : r.item.name)), marked);
      assert.equal(rows.length, n);
    }
  });

  // [in scope, footer]
  const footers = [
    [0, "0 shown."],
    [120, "120 shown."],
    [130, "130 shown (first 120)."],
    [12345, "12,345 shown (first 120)."],
  ];
  it("says how many types are in scope", () => {
    for (const [n, want] of footers) assert.equal(m.typesFooter(n), want);
  });

  // [fields, text]
  const fields = [
    [[], "—"],
    [[["a", "u32"]], "a: u32"],
    [[["a", "u8"], ["b", "u16"], ["c", "u32"], ["d", "u64"], ["e", "u128"]], "a: u8, b: u16, c: u32, d: u64"],
  ];
  it("writes the first four fields", () => {
    for (const [list, want] of fields) assert.equal(m.fieldsText(list), want);
  });
});

const fn = (name, p = [], r = null, more = {}) => ({ eff: [], file: null, id: `sym:${name}`, k: "fn", lines: 1, name, p, pkg: null, r, ...more });

describe("functions", () => {
  it("gives each part of a parameter and of the return its row", () => {
    const f = fn(
      "run",
      [
        ["ctx", "Arc<Mutex<State>>", [["Arc", null, 0], ["Mutex", "~", 1], ["State", "core", 2]]],
        ["n", "u32", [["u32", null, 0]]],
      ],
      ["Result<(), String>", [["Result", null, 0], ["String", null, 1]]],
    );
    assert.deepEqual(m.partRows(f), [
      { kind: "slot", label: "ctx", type: "Arc<Mutex<State>>", owner: null },
      { kind: "nested", label: "└ Mutex", type: "Mutex", owner: "~" },
      { kind: "nested", label: "└ State", type: "State", owner: "core" },
      { kind: "slot", label: "n", type: "u32", owner: null },
      { kind: "slot", label: "→", type: "Result<(), String>", owner: null },
      { kind: "nested", label: "└ String", type: "String", owner: null },
    ]);
    assert.equal(m.signature(f), "fn run(ctx: Arc<Mutex<State>>, n: u32) -> Result<(), String>");
    assert.equal(m.signature(fn("go")), "fn go()");
    assert.deepEqual(m.partRows(fn("go")), []);
  });

  it("keeps 40 cards, the focus first", () => {
    const list = Array.from({ length: 45 }, (_, i) => fn(`f${i}`));
    const cards = m.functionCards(list, "f44");
    assert.equal(cards.length, 40);
    assert.deepEqual(cards.slice(0, 2).map((c) => [c.item.name, c.marked]), [["f44", true], ["f0", false]]);
    assert.deepEqual(m.functionCards(list, null)[39].item.name, "f39");
  });

  // [in scope, footer]
  const footers = [
    [0, "0 in scope."],
    [40, "40 in scope."],
    [41, "41 in scope, first 40 shown."],
    [2500, "2,500 in scope, first 40 shown."],
  ];
  it("says how many functions are in scope", () => {
    for (const [n, want] of footers) assert.equal(m.functionsFooter(n), want);
    assert.equal(
      m.functionsIntro(3, 1234),
      "Signatures with the crate that owns each type underneath. Showing those that carry an effect, return an unstructured error, or take three or more parameters — 3 of 1,234.",
    );
  });
});
