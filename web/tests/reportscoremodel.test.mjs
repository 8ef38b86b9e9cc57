// The score level's and the rule card's arithmetic, as tables of cases
// against the page's own modules: eras, chips, seconds, firing rules, the
// active rail stop, excerpts, dedent, the tab column formula and the
// highlighter's output cut into lines.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import hljs from "highlight.js/lib/core";
import rust from "highlight.js/lib/languages/rust";
import { pageModule } from "./modules.mjs";

const feed = await pageModule("report/score/feed");
const quote = await pageModule("report/rules/quote");
hljs.registerLanguage("rust", rust);

const c = (short, more = {}) => ({ sha: short.padEnd(40, "0"), short, subject: `s ${short}`, author: "Ann", date: "2026-03-02T10:00:00Z", lines: 0, scores: {}, delta: {}, ...more });
const rel = (tag, short) => ({ tag, name: tag, sha: short === null ? null : short.padEnd(40, "f"), publishedAt: "" });

describe("eras", () => {
  // [case, timeline, releases, [id, label, shorts][]]
  const cases = [
    ["no releases: one era", [c("aaaaaaaa"), c("bbbbbbbb")], [], [["era-aaaaaaaa", "Since the last release", ["aaaaaaaa", "bbbbbbbb"]]]],
    ["newest commit released", [c("aaaaaaaa"), c("bbbbbbbb")], [rel("2.0.0", "aaaaaaaa")], [["era-2.0.0", "2.0.0", ["aaaaaaaa", "bbbbbbbb"]]]],
    [
      "a release further down opens a second era",
      [c("aaaaaaaa"), c("bbbbbbbb"), c("cccccccc")],
      [rel("v1", "bbbbbbbb"), rel("v0", null)],
      [
        ["era-aaaaaaaa", "Since the last release", ["aaaaaaaa"]],
        ["era-v1", "v1", ["bbbbbbbb", "cccccccc"]],
      ],
    ],
    ["a tag sanitised", [c("aaaaaaaa")], [rel("release/2024 01", "aaaaaaaa")], [["era-release-2024-01", "release/2024 01", ["aaaaaaaa"]]]],
    ["two releases of one commit: the later wins", [c("aaaaaaaa")], [rel("a", "aaaaaaaa"), rel("b", "aaaaaaaa")], [["era-b", "b", ["aaaaaaaa"]]]],
    ["markup in a tag is only text in an id", [c("aaaaaaaa")], [rel('"><x>', "aaaaaaaa")], [["era----x-", '"><x>', ["aaaaaaaa"]]]],
    ["no history", [], [rel("v1", "aaaaaaaa")], []],
  ];
  for (const [name, timeline, releases, want] of cases)
    it(name, () => {
      const got = feed.eras(timeline, releases).map((e) => [e.id, e.label, e.entries.map((x) => x.commit.short)]);
      assert.deepEqual(got, want);
    });

  it("release entries carry their release, others none", () => {
    const [era] = feed.eras([c("aaaaaaaa"), c("bbbbbbbb")], [rel("v1", "aaaaaaaa")]);
    assert.deepEqual(era.entries.map((e) => e.release?.tag ?? null), ["v1", null]);
  });
});

describe("score-change chips", () => {
  // [delta, scores, [label, value, up, score][]]
  const cases = [
    [{ security: -3, quality: 0, containment: 2 }, {}, [["Security", "-3", false, null], ["containment", "+2", true, null]]],
    [{ legible: 1.5, modular: -1 }, { legible: 80, modular: "x" }, [["Legible", "+1.5", true, 80], ["Modular", "-1", false, null]]],
    [{ contained: 4 }, { contained: 0 }, [["Contained", "+4", true, 0]]],
    [undefined, undefined, []],
  ];
  for (const [delta, scores, want] of cases)
    it(JSON.stringify(delta), () => {
      assert.deepEqual(feed.chips(delta, scores).map((x) => [x.label, x.value, x.up, x.score]), want);
    });
});

describe("analysis seconds and tooltip", () => {
  // [analysis, seconds, tooltip]
  const cases = [
    [{ ms: 8200, fetch: 1300, readers: 1, jeq: "" }, "9.5", "1.3s fetching · 8.2s analysing"],
    [{ ms: 40 }, "0.04", "0.04s analysing"],
    [{ ms: 99, fetch: 0 }, "0.10", "0.10s analysing"],
    [{ ms: 100 }, "0.1", "0.1s analysing"],
    [{ ms: 5000, fetch: 50, readers: 3, held: 123_456_789, jeq: "0.1.22" }, "5.0", "0.05s fetching · 5.0s analysing across 3 threads · 123 MB per reader · jeq 0.1.22"],
    [{ ms: null, fetch: null, jeq: "0.1.22" }, "0.0", "jeq 0.1.22"],
    [{ ms: "fast", fetch: 1200 }, "0.0", "1.2s fetching"],
  ];
  for (const [a, seconds, tip] of cases)
    it(JSON.stringify(a), () => {
      assert.equal(feed.analysisSeconds(a), seconds);
      assert.equal(feed.analysisTooltip(a), tip);
    });
});

describe("firing rules", () => {
  const r = (rule, deducted, findings = 1) => ({ rule, deducted, findings: Array.from({ length: findings }, () => ({ what: "w", file: "a.rs" })) });
  // [case, rules, ids]
  const cases = [
    ["none deducts", [r("a", 0), r("b", 0)], []],
    ["a deduction without findings never fires", [r("a", 5, 0), r("b", 1)], ["b"]],
    ["only the three largest of five", [r("a", 1), r("b", 4), r("c", 2), r("d", 5), r("e", 3)], ["d", "b", "e"]],
    ["equal costs in report order", [r("a", 2), r("b", 3), r("c", 2), r("d", 2)], ["b", "a", "c"]],
    ["not a list", null, []],
  ];
  for (const [name, rules, ids] of cases) it(name, () => assert.deepEqual(feed.firingRules(rules).map((x) => x.rule), ids));
});

describe("active rail stop", () => {
  // [case, tops, at end, active]
  const cases = [
    ["nothing passed yet: the first", [300, 600, 900], false, 0],
    ["the last card at most 140 px down", [-400, 140, 141], false, 1],
    ["at the document's end: the last, however far down", [-900, -500, 2000], true, 2],
    ["stops without cards are skipped", [-10, null, null], false, 0],
    ["no stops", [], false, 0],
  ];
  for (const [name, tops, end, want] of cases) it(name, () => assert.equal(feed.activeStop(tops, end), want));
});

describe("rule card texts", () => {
  const rule = (more) => ({ rule: "r", category: "quality", describes: "", remedy: "", value: 0.1, weight: 5, deducted: 0, capped: false, total_findings: 0, findings: [], ...more });
  // [rule, settings, measurement, deduction]
  const cases = [
    [rule({}), null, "measured 0.10 · max 5", "no deduction"],
    [rule({ deducted: 3.04, capped: true, value: 12 }), { free: 2, full: 10, source: "default" }, "measured 12.00 · free below 2 · full at 10 · max 5", "\u22123.0 capped"],
    [rule({ deducted: 0.05 }), null, "measured 0.10 · max 5", "\u22120.1"],
  ];
  for (const [r, s, m, d] of cases)
    it(`${m} / ${d}`, () => {
      assert.equal(quote.measurement(r, s), m);
      assert.equal(quote.deduction(r), d);
    });

  it("counts, origins and finding labels", () => {
    assert.deepEqual([0, 1, 2, 12345].map(quote.findingCount), ["0 findings", "1 finding", "2 findings", "12,345 findings"]);
    assert.deepEqual(["default", "config", "env", "other"].map(quote.origin), ["jeq's default", "set in jeq.json", "set in this environment", "set in this environment"]);
    assert.deepEqual(
      [{ file: "crates/a/src/lib.rs", line: 4 }, { file: "lib.rs", line: 0 }, { file: "a::b::c" }].map(quote.findingLabel),
      ["src/lib.rs:4", "lib.rs", "a::b::c"],
    );
  });
});

describe("excerpts and views", () => {
  const file = (n) => Array.from({ length: n }, (_, i) => `line ${i + 1}`);
  const item = { name: "run", kind: "fn", from: 10, to: 30 };
  // [case, finding, view, lines, [first, last] or null]
  const cases = [
    ["line 2 of 40", { line: 2 }, "line", file(40), [1, 5]],
    ["line 40 of 40", { line: 40 }, "line", file(40), [37, 40]],
    ["no line: the head", { line: 0 }, "line", file(40), [1, 14]],
    ["no line in a short file", {}, "line", file(5), [1, 5]],
    ["the fn view", { line: 12, item }, "fn", file(40), [10, 30]],
    ["the fn view cut to the file", { line: 12, item: { ...item, to: 90 } }, "fn", file(40), [10, 40]],
    ["the file view", { line: 12 }, "file", file(40), [1, 40]],
    ["not loaded: the quoted line", { line: 7, text: "let x = 1;" }, "line", null, [7, 7]],
    ["not loaded and not quoted", { line: 7 }, "line", null, null],
    ["not loaded, quoted but without a line", { line: 0, text: "x" }, "line", null, null],
    ["a line past the file's end", { line: 90 }, "line", file(40), null],
  ];
  for (const [name, f, view, lines, want] of cases)
    it(name, () => {
      const got = quote.excerpt({ what: "w", file: "a.rs", ...f }, view, lines);
      assert.deepEqual(got && [got.first, got.first + got.lines.length - 1], want);
      if (got && lines) assert.equal(got.lines[0], lines[got.first - 1]);
    });

  it("the views offered and their notes", () => {
    const views = (f, lines) => quote.viewOptions({ what: "w", file: "a.rs", ...f }, lines).map((o) => `${o.key}:${o.label}:${o.note}`);
    assert.deepEqual(views({ line: 3 }, null), ["line:line:3"]);
    assert.deepEqual(views({}, file(20)), ["line:head:first 14", "file:file:20 lines"]);
    assert.deepEqual(views({ line: 12, item }, file(40)), ["line:line:12", "fn:run:21 lines", "file:file:40 lines"]);
  });
});

describe("dedent and the column box", () => {
  // [case, lines, shown, depth]
  const dedents = [
    ["8 and 12 spaces", ["        let a = 1;", "            b();"], ["let a = 1;", "    b();"], 8],
    ["a tab and none", ["\tlet x = y;", "}"], ["    let x = y;", "}"], 0],
    ["blank lines do not count", ["    a", "", "  ", "    b"], ["a", "", "", "b"], 4],
    ["tabs inside a line widen too", ["\t\ta\tb", "\tc"], ["    a    b", "c"], 1],
    ["every line blank", ["", "  "], ["", "  "], 0],
  ];
  for (const [name, lines, shown, depth] of dedents)
    it(name, () => assert.deepEqual(quote.dedent(lines), { lines: shown, depth }));

  // [case, fetched line, col, depth, shown columns]
  const columns = [
    ["spaces removed before the mark", "        let a = 1;", [8, 11], 8, [0, 3]],
    ["a tab before the mark", "\tlet x = y;", [5, 6], 0, [8, 9]],
    ["a mark inside the indentation starts at 0", "        x", [2, 10], 8, [0, 2]],
    ["an empty range", "let x;", [4, 4], 0, null],
    ["a reversed range", "let x;", [5, 2], 0, null],
    ["no columns", "let x;", undefined, 0, null],
    ["the end kept at least one past the start", "\t\tx", [2, 2.5], 0, [8, 9]],
    ["tabs after the dedent count", "\t\tab", [3, 4], 1, [5, 6]],
  ];
  for (const [name, line, col, depth, want] of columns)
    it(name, () => assert.deepEqual(quote.shownColumns(line, col, depth), want));
});

describe("highlighted lines", () => {
  const text = (html) => html.replace(/<[^>]+>/g, "").replace(/&lt;/g, "<").replace(/&gt;/g, ">").replace(/&quot;/g, '"').replace(/&#x27;/g, "'").replace(/&amp;/g, "&");
  const balanced = (html) => (html.match(/<span\b/g) ?? []).length === (html.match(/<\/span>/g) ?? []).length;
  // Sources whose tokens cross line feeds: a block comment, a raw string, a doc comment.
  const sources = [
    ["/* one\n   two\n   three */\nfn main() {}", 4],
    ['let s = r#"a\n<b>&\n"#;\nlet n = 1;', 4],
    ["/// doc\n#[derive(Debug)]\nstruct S<T> { t: T }\n", 4],
    ["", 1],
  ];
  for (const [source, count] of sources)
    it(JSON.stringify(source.slice(0, 20)), () => {
      const lines = quote.splitHighlighted(hljs.highlight(source, { language: "rust", ignoreIllegals: true }).value);
      assert.equal(lines.length, count);
      assert.deepEqual(lines.map(text), source.split("\n"));
      for (const line of lines) assert.ok(balanced(line), line);
    });

  it("a span open across a line feed is closed and opened again", () => {
    assert.deepEqual(quote.splitHighlighted('<span class="a">x<span class="b">y\nz</span>w\n</span>v'), [
      '<span class="a">x<span class="b">y</span></span>',
      '<span class="a"><span class="b">z</span>w</span>',
      '<span class="a"></span>v',
    ]);
  });
});
