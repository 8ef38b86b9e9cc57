// The rule cards of the score level against the fakes: their texts, the
// finding strip, the tooltip, the excerpt's views and ranges, the code
// quote's marks and highlighting, and which raw files are asked for.
import assert from "node:assert/strict";
import { after, before, beforeEach, describe, it } from "node:test";
import { settled as reads, shot } from "./harness.mjs";
import { everyWay, history, numbered, rule, scored, setting } from "./reporthistory.mjs";
import { startRig } from "./reportrig.mjs";

let r;
before(async () => (r = await startRig()));
after(() => r.stop());

const LIB = "crates/core/src/lib.rs";
const item = { name: "run", kind: "fn", from: 10, to: 30 };
const lib = numbered(40, (i) => `    let v${i}: u32 = compute(${i}); // step ${i}`);
const FILES = {
  [LIB]: lib,
  "src/tab.rs": "\tlet x = y;\n}",
  "src/deep.rs": "        let a = 1;\n            b();",
  "src/markup.rs": 'fn main() {\n    let s = "<img src=x onerror=window.__owned=2>";\n}',
};
const finding = (file, line, more = {}) => ({ what: `at ${line}`, file, line, ...more });

// Three firing rules: one with 25 of 60 findings in one file, one reading
// other files, one whose findings have no file to read.
const RULES = [
  rule("no-unwrap", {
    deducted: 3.04,
    capped: true,
    value: 0.1,
    total_findings: 60,
    findings: [
      finding(LIB, 12, { col: [8, 11], item, text: "    let v12: u32 = compute(12); // step 12", what: "unwrap on a Result" }),
      finding(LIB, 2),
      finding(LIB, 40),
      finding(LIB, 0, { what: "the whole file" }),
      ...Array.from({ length: 21 }, (_, i) => finding(LIB, i + 5)),
    ],
  }),
  rule("tabs", {
    deducted: 2,
    remedy: "",
    findings: [finding("src/tab.rs", 1, { col: [5, 6], what: "x here" }), finding("src/deep.rs", 1, { col: [8, 11], what: "let here" }), finding("src/deep.rs", 2, { col: [4, 4], what: "no columns" }), finding(LIB, 5)],
    total_findings: 4,
  }),
  rule("paths", {
    deducted: 1,
    findings: [
      finding("core::parse::Parser", 3, { text: "let p = Parser::new();", what: "a module path" }),
      finding("LICENSE", 0, { what: "no licence header" }),
      finding("src/markup.rs", 2, { what: "<img src=x onerror=window.__owned=1>", col: [12, 16] }),
    ],
    total_findings: 1,
  }),
];
const SETTINGS = {
  "no-unwrap": setting("default", { free: 0, full: 10, params: { depth: 3, spread: 0.5 } }),
  tabs: setting("config", { free: 2, full: 8 }),
  paths: setting("env", { free: 1, full: 4 }),
};

function world() {
  return history(r, "o/r", [["a1", { subject: "Head", date: "2026-03-05T12:30:00Z", scores: { quality: 70 } }]], {
    files: { a1: FILES },
    datasets: { a1: scored("o/r", { rules: RULES, settings: SETTINGS }) },
  });
}

const open = async (path = "/o/r", { prepare = null } = {}) => {
  const context = await r.browser.newContext({ viewport: { width: 1280, height: 900 }, reducedMotion: "reduce", locale: "en-US", timezoneId: "UTC", serviceWorkers: "block", ignoreHTTPSErrors: true });
  const page = await r.open(path, { context, prepare });
  await page.locator('[data-jeq="rule"]').nth(2).waitFor();
  return page;
};
const card = (page, id) => page.locator(`[data-jeq="rule"][data-rule="${id}"]`);
// The numbers of a card's quoted lines, with the marked one starred and the note row as "^".
const quoted = (c) =>
  c.locator(".jeq-code-line").evaluateAll((els) => els.map((e) => (e.dataset.jeq === "note" ? "^" : `${e.dataset.line}${e.dataset.marked ? "*" : ""}`)).join(" "));
const views = (c) => c.locator(".r-rule-view").evaluateAll((els) => els.map((e) => `${e.innerText}${e.getAttribute("aria-pressed") === "true" ? "*" : ""}`));
const settled = (c) => c.locator('[data-jeq="pending"]').waitFor({ state: "detached" });
// What a colour value of the page's stylesheet computes to.
const colour = (page, value) =>
  page.evaluate((v) => {
    const probe = document.createElement("i");
    probe.style.color = v;
    document.body.append(probe);
    const got = getComputedStyle(probe).color;
    probe.remove();
    return got;
  }, value);
const rawPaths = () => r.requests("raw.githubusercontent.com").map((e) => decodeURIComponent(e.path.split("/").slice(4).join("/")));

describe("rule cards", () => {
  beforeEach(() => r.reset());

  it("say what they measured and cost; the strip lists, expands and counts what is not listed", async () => {
    world();
    const page = await open();
    // [rule, measurement, deduction, remedy]
    const heads = [
      ["no-unwrap", "measured 0.10 · free below 0 · full at 10 · max 10", "\u22123.0 capped", "How to fix no-unwrap."],
      ["tabs", "measured 3.50 · free below 2 · full at 8 · max 10", "\u22122.0", null],
      ["paths", "measured 3.50 · free below 1 · full at 4 · max 10", "\u22121.0", "How to fix paths."],
    ];
    for (const [id, measure, cost, remedy] of heads) {
      const c = card(page, id);
      assert.equal(await c.locator('[data-jeq="measure"]').innerText(), measure);
      assert.equal(await c.locator('[data-jeq="deduction"]').innerText(), cost);
      assert.equal(await c.locator('[data-jeq="remedy"]').count(), remedy ? 1 : 0);
      if (remedy) assert.equal(await c.locator('[data-jeq="remedy"]').innerText(), remedy);
      assert.equal(await c.getAttribute("data-deducts"), "true");
      assert.equal(await c.evaluate((e) => getComputedStyle(e).borderLeftColor), await colour(page, "var(--red)"));
    }
    const strip = card(page, "no-unwrap").locator('[data-jeq="findings"]');
    assert.equal(await strip.locator(".r-strip-count").innerText(), "60 findings");
    const buttons = () => strip.locator(".r-strip-finding").allInnerTexts();
    assert.deepEqual(await buttons(), ["src/lib.rs:12", "src/lib.rs:2", "src/lib.rs:40", "src/lib.rs", "src/lib.rs:5", "src/lib.rs:6", "src/lib.rs:7", "src/lib.rs:8"]);
    assert.equal(await strip.locator('[data-jeq="more"]').innerText(), "+ 17 more");
    assert.equal(await strip.locator('[data-jeq="unlisted"]').innerText(), "… 35 not listed");
    assert.deepEqual(await strip.locator(".r-strip-finding").evaluateAll((els) => els.map((e) => e.getAttribute("aria-pressed"))), ["true", ...Array(7).fill("false")]);
    await strip.locator('[data-jeq="more"]').click();
    assert.equal((await buttons()).length, 25);
    assert.equal(await strip.locator('[data-jeq="more"]').count(), 0);
    // The report lists every finding of the others: no count of the unlisted.
    assert.equal(await card(page, "tabs").locator(".r-strip-count").innerText(), "4 findings");
    assert.equal(await card(page, "paths").locator(".r-strip-count").innerText(), "1 finding");
    assert.equal(await card(page, "tabs").locator('[data-jeq="more"], [data-jeq="unlisted"]').count(), 0);
    assert.deepEqual(page.errors, []);
  });

  it("the id chip's tooltip, reached by Tab, tells the rule's settings and where they came from", async () => {
    world();
    const page = await open();
    // [rule, rows]
    const tips = [
      ["no-unwrap", ["[rust/no-unwrap]", "What no-unwrap looks for.", "category quality · weight 10", "free below 0 · full at 10 · jeq's default", "depth 3", "spread 0.5", "jeq config set no-unwrap.full 10", "rules.jeq.dev/rust/no-unwrap"]],
      ["tabs", ["[rust/tabs]", "What tabs looks for.", "category quality · weight 10", "free below 2 · full at 8 · set in jeq.json", "rules.jeq.dev/rust/tabs"]],
      ["paths", ["[rust/paths]", "What paths looks for.", "category quality · weight 10", "free below 1 · full at 4 · set in this environment", "rules.jeq.dev/rust/paths"]],
    ];
    // Start just before the first card and walk the page by Tab.
    await card(page, "no-unwrap").locator(".r-rule-head").evaluate((e) => {
      const before = document.createElement("button");
      before.id = "before-cards";
      e.closest(".r-firing").before(before);
      before.focus();
    });
    for (const [id, rows] of tips) {
      const c = card(page, id);
      const chip = c.locator('[data-jeq="rule-id"]');
      const panel = c.locator('[data-jeq="rule-tooltip"]');
      assert.equal(await panel.isVisible(), false);
      for (let i = 0; i < 40 && !(await chip.evaluate((e) => e === document.activeElement)); i++) await page.keyboard.press("Tab");
      assert.equal(await chip.evaluate((e) => e === document.activeElement), true, `${id} chip reached by Tab`);
      assert.equal(await chip.innerText(), `[rust/${id}]`);
      await panel.waitFor();
      assert.equal(await chip.getAttribute("aria-expanded"), "true");
      assert.equal(await chip.getAttribute("aria-describedby"), await panel.getAttribute("id"));
      assert.deepEqual(await panel.evaluate((e) => [...e.children].map((x) => x.textContent)), rows);
      // The finding buttons come next in the Tab order, and Enter chooses one.
      await page.keyboard.press("Tab");
      await panel.waitFor({ state: "hidden" });
      assert.equal(await panel.isVisible(), false);
      const next = await page.evaluate(() => document.activeElement?.className);
      assert.equal(next, "r-strip-finding");
    }
    await page.keyboard.press("Tab");
    await page.keyboard.press("Enter");
    const pressed = () => card(page, "paths").locator(".r-strip-finding").evaluateAll((els) => els.map((e) => e.getAttribute("aria-pressed")));
    assert.deepEqual(await reads(pressed, ["false", "true", "false"]), ["false", "true", "false"]);
    // The pointer shows it too.
    await card(page, "tabs").locator('[data-jeq="rule-id"]').hover();
    await card(page, "tabs").locator('[data-jeq="rule-tooltip"]').waitFor();
  });

  it("shows the excerpt of each view, marked, centred and highlighted, asking each file once", async () => {
    const h = world();
    const page = await open();
    const c = card(page, "no-unwrap");
    await settled(c);
    await c.locator('.jeq-code[data-highlighted="true"]').waitFor();
    // [choose finding, choose view, views, lines, max height]
    const steps = [
      [null, null, ["line 12*", "run 21 lines", "file 40 lines"], "9 10 11 12* ^ 13 14 15", 340],
      [null, "fn", ["line 12", "run 21 lines*", "file 40 lines"], `${Array.from({ length: 21 }, (_, i) => (i + 10 === 12 ? "12* ^" : i + 10)).join(" ")}`, 340],
      [null, "file", ["line 12", "run 21 lines", "file 40 lines*"], `${Array.from({ length: 40 }, (_, i) => (i + 1 === 12 ? "12* ^" : i + 1)).join(" ")}`, 520],
      [1, null, ["line 2*", "file 40 lines"], "1 2* ^ 3 4 5", 340],
      [2, "file", ["line 40", "file 40 lines*"], `${Array.from({ length: 40 }, (_, i) => (i + 1 === 40 ? "40* ^" : i + 1)).join(" ")}`, 520],
      [2, null, ["line 40*", "file 40 lines"], "37 38 39 40* ^", 340],
      [3, null, ["head first 14*", "file 40 lines"], Array.from({ length: 14 }, (_, i) => i + 1).join(" "), 340],
    ];
    for (const [pick, view, wantViews, wantLines, height] of steps) {
      if (pick !== null) await c.locator(".r-strip-finding").nth(pick).click();
      if (view) await c.locator(`.r-rule-view[data-view="${view}"]`).click();
      // The chosen finding's quote draws a frame or more after the click.
      assert.deepEqual(await reads(() => views(c), wantViews), wantViews, `${pick} ${view}`);
      assert.equal(await reads(() => quoted(c), wantLines), wantLines, `${pick} ${view}`);
      assert.equal(await reads(() => c.locator(".jeq-code").evaluate((e) => e.style.maxHeight), `${height}px`), `${height}px`);
      if (pick === null) await everyWay(page, `rule-${view ?? "line"}`, c);
    }
    // A finding on line 20 in the file view: its marked line sits in the box's middle.
    await c.locator('[data-jeq="more"]').click();
    await c.locator(".r-strip-finding").nth(19).click();
    await c.locator('.r-rule-view[data-view="file"]').click();
    const centre = () =>
      c.locator(".jeq-code").evaluate((box) => {
        const line = box.querySelector('[data-marked="true"]');
        if (!line) return null;
        const b = box.getBoundingClientRect();
        const l = line.getBoundingClientRect();
        return [box.scrollTop > 0, Math.abs(l.top + l.height / 2 - (b.top + b.height / 2)) < l.height];
      });
    assert.deepEqual(await reads(centre, [true, true]), [true, true]);

    // Highlighted by the highlighter's classes, coloured by the one theme block.
    assert.equal(await page.locator("style#jeq-code-theme").count(), 1);
    const keyword = c.locator(".jeq-code .hljs-keyword").first();
    assert.equal(await keyword.innerText(), "let");
    assert.equal(await keyword.evaluate((e) => getComputedStyle(e).color), "rgb(155, 61, 110)");
    assert.equal(await c.locator(".jeq-code .hljs-comment").first().evaluate((e) => getComputedStyle(e).fontStyle), "italic");

    // The marked columns and their carets.
    await c.locator(".r-strip-finding").nth(0).click();
    // The chosen finding's quote draws a frame or more after the click.
    const cols = () => c.locator('[data-jeq="cols"]').evaluate((e) => [e.dataset.from, e.dataset.to]);
    assert.deepEqual(await reads(cols, ["4", "7"]), ["4", "7"]);
    assert.equal(await c.locator('[data-jeq="note"]').innerText(), "    ^^^ unwrap on a Result");

    // One request per file for the life of the page, none for paths that are no files.
    await card(page, "tabs").locator(".r-strip-finding").nth(3).click();
    await settled(card(page, "tabs"));
    await card(page, "paths").locator(".r-strip-finding").nth(2).click();
    await settled(card(page, "paths"));
    // A click's request goes out a frame or more later: the pending mark may not be up yet when it is awaited.
    const asked = [LIB, "src/markup.rs", "src/tab.rs"].sort();
    assert.deepEqual(await reads(() => rawPaths().sort(), asked), asked);
    assert.ok(r.requests("raw.githubusercontent.com").every((e) => e.path.startsWith(`/o/r/${h.full("a1")}/`)));
    assert.deepEqual(page.errors, []);
  });

  it("places the column box over the marked characters after dedent and tabs", async () => {
    world();
    const page = await open();
    const c = card(page, "tabs");
    await settled(c);
    // The box's edges against the characters it should cover.
    const covers = () =>
      c.locator(".jeq-code").evaluate((box) => {
        const line = box.querySelector('[data-marked="true"] .jeq-code-text');
        const cols = line.querySelector('[data-jeq="cols"]');
        const text = line.textContent;
        const from = Number(cols.dataset.from);
        const to = Number(cols.dataset.to);
        const walker = document.createTreeWalker(line, NodeFilter.SHOW_TEXT);
        const range = document.createRange();
        let seen = 0;
        for (let n = walker.nextNode(); n; n = walker.nextNode()) {
          const len = n.textContent.length;
          if (from >= seen && from < seen + len) range.setStart(n, from - seen);
          if (to > seen && to <= seen + len) range.setEnd(n, to - seen);
          seen += len;
        }
        const a = range.getBoundingClientRect();
        const b = cols.getBoundingClientRect();
        return [text.slice(from, to), Math.abs(a.left - b.left) < 1 && Math.abs(a.right - b.right) < 1];
      });
    // [finding, shown lines, covered text]
    const cases = [
      [0, ["    let x = y;", "}"], "x"],
      [1, ["let a = 1;", "    b();"], "let"],
    ];
    const shown = () => c.locator(".jeq-code-line:not(.jeq-code-note) .jeq-code-text").allTextContents();
    for (const [pick, lines, text] of cases) {
      await c.locator(".r-strip-finding").nth(pick).click();
      // The chosen finding's quote draws a frame or more after the click.
      for (let i = 0; i < 100 && JSON.stringify(await shown()) !== JSON.stringify(lines); i++) await new Promise((d) => setTimeout(d, 100));
      assert.deepEqual(await shown(), lines);
      assert.deepEqual(await covers(), [text, true]);
    }
    await shot(page, "report-rule-columns");
    // An empty column range: no box, no carets, the note still shown.
    await c.locator(".r-strip-finding").nth(2).click();
    await c.locator('[data-jeq="note"]').filter({ hasText: "no columns" }).waitFor();
    assert.equal(await c.locator('[data-jeq="cols"]').count(), 0);
    assert.equal(await c.locator(".jeq-code-caret").count(), 0);
    assert.equal(await c.locator('[data-jeq="note"]').innerText(), "no columns");
  });

  it("paths that are no files are never asked for; markup in findings and files stays text", async () => {
    world();
    const page = await open();
    const c = card(page, "paths");
    // A module path: the quoted line alone, no pending notice.
    assert.deepEqual(await views(c), ["line 3*"]);
    assert.equal(await quoted(c), "3* ^");
    assert.equal(await c.locator(".jeq-code-line:not(.jeq-code-note) .jeq-code-text").innerText(), "let p = Parser::new();");
    assert.equal(await c.locator('[data-jeq="pending"]').count(), 0);
    // A licence file named without an extension: the finding's text alone.
    await c.locator(".r-strip-finding").nth(1).click();
    await c.locator('[data-jeq="what"]').filter({ hasText: "no licence header" }).waitFor();
    assert.equal(await c.locator('[data-jeq="what"]').innerText(), "no licence header");
    assert.equal(await c.locator(".jeq-code, [data-jeq='pending'], .r-rule-views").count(), 0);
    // Markup in the note and in the file is shown as written.
    await c.locator(".r-strip-finding").nth(2).click();
    await settled(c);
    await c.locator('.jeq-code[data-highlighted="true"]').waitFor();
    assert.equal(await c.locator('[data-jeq="note"] .jeq-code-what').innerText(), "<img src=x onerror=window.__owned=1>");
    assert.match(await c.locator('[data-marked="true"] .jeq-code-text').innerText(), /<img src=x onerror=window\.__owned=2>/);
    assert.equal(await c.locator('[data-marked="true"] .hljs-string').count(), 1);
    assert.equal(await page.locator(".jeq-code img").count(), 0);
    assert.equal(await page.evaluate(() => window.__owned), undefined);
    assert.ok(!rawPaths().some((p) => p.includes("::") || p === "LICENSE"), JSON.stringify(rawPaths()));
  });

  it("reads the file while the quoted line shows, and keeps plain text when the highlighter fails", async () => {
    world();
    const release = r.hold("raw.githubusercontent.com", /lib\.rs$/);
    const page = await open("/o/r", { prepare: (p) => p.route(/\/assets\/(core|rust)-[^/]*\.js$/, (route) => route.abort()) });
    const c = card(page, "no-unwrap");
    await c.locator('[data-jeq="pending"]').waitFor();
    assert.equal(await c.locator('[data-jeq="pending"]').innerText(), "reading the file…");
    assert.equal(await quoted(c), "12* ^");
    assert.deepEqual(await views(c), ["line 12*", "run 21 lines"]);
    await shot(page, "report-rule-pending");
    release();
    await settled(c);
    assert.equal(await quoted(c), "9 10 11 12* ^ 13 14 15");
    assert.equal(await c.locator(".jeq-code").getAttribute("data-highlighted"), "false");
    assert.equal(await c.locator('[data-marked="true"] .jeq-code-text').innerText(), "let v12: u32 = compute(12); // step 12");
    assert.equal(await page.locator("style#jeq-code-theme").count(), 0);
    assert.equal(await page.locator(".jeq-code span[class^='hljs']").count(), 0);
    // Asked once, however long it took.
    assert.equal(r.requests("raw.githubusercontent.com", /lib\.rs$/).length, 1);
  });
});
