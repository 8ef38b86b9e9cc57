import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { rule, score, tree } from "./fixtures.mjs";
import { desktop, rig, shot, textLines } from "./harness.mjs";

const r = rig();
before(r.start);
after(r.stop);

const ROOT = "/home/u/src/tool";
const LONG = Array.from({ length: 1400 }, (_, i) => `let line_${i + 1} = ${i + 1};`).join("\n");
const read = (path, text) => ({ ok: { path, text, bytes: text.length, binary: false, too_big: false, lines: text.split("\n").length } });
const SCAN = { files: 930, lines: 41000, ms: 40, jeq: "0.1.22" };

// Opens ROOT with this score and tree, and waits for the report.
async function report(answer, { entries = ["src/main.rs", "src/lib.rs"], more = {}, ...options } = {}) {
  const answers = desktop({
    recent_projects: { ok: [{ path: ROOT, at: 1, name: "tool" }] },
    scan_tree: { ok: tree(entries) },
    score_tree: { ok: answer },
    editor_settings: { ok: { wrap: "prose", prose: [], tab_size: 0 } },
    read_file: read("src/main.rs", LONG),
    ...more,
  });
  const page = await r.open({ answers, ...options });
  await page.getByRole("button", { name: /^tool/ }).click();
  await page.locator(".score-report").waitFor();
  return page;
}

const TWO_WORKSPACES = {
  ...SCAN,
  left_out: [
    { path: "other/crates/a/src/lib.rs", reason: "outside every package of the workspace" },
    { path: "src/broken.rs", reason: "syntax error at line 3, column 7" },
  ],
  damaged: [
    { path: "src/ffi.rs", lines: [[4, 9], [21, 21]] },
    // The form older engines write.
    "src/old.rs",
  ],
};

describe("what the scan left out", () => {
  // [scan section, summary line or null]
  const cases = [
    [{ ...SCAN, left_out: [], damaged: [] }, null],
    [SCAN, null],
    [{ ...SCAN, left_out: [], damaged: [{ path: "src/ffi.rs", lines: [[2, 3]] }] }, "0 files not measured · 1 measured with parts skipped"],
    [TWO_WORKSPACES, "2 files not measured · 2 measured with parts skipped"],
  ];
  it("one line under the scan line when something was, nothing when not", async () => {
    for (const [scan, summary] of cases) {
      const page = await report(score({ scan }));
      const gaps = page.locator(".score-report .scan-line + .scan-gaps");
      if (summary === null) assert.equal(await page.locator(".scan-gaps").count(), 0, JSON.stringify(scan));
      else assert.equal(await gaps.locator("summary").innerText(), summary);
      await page.context().close();
    }
  });

  it("opens to the paths with their reasons and the skipped lines", async () => {
    for (const scheme of ["light", "dark"]) {
      const page = await report(score({ scan: TWO_WORKSPACES }), { scheme });
      const items = page.locator(".scan-gaps .gap");
      assert.equal(await items.first().isVisible(), false);
      await page.getByText("2 files not measured · 2 measured with parts skipped").click();
      assert.deepEqual(await items.allInnerTexts(), [
        "other/crates/a/src/lib.rs outside every package of the workspace",
        "src/broken.rs syntax error at line 3, column 7",
        "src/ffi.rs skipped lines 4–9, 21",
        "src/old.rs parts skipped",
      ]);
      await shot(page, `score-report-left-out-${scheme}`);
    }
  });
});

describe("findings that name no file of the tree", () => {
  const rules = [
    rule("duplicated-bodies", { findings: [["tool::parse::read", 12, "same body as tool::load::read"]] }),
    rule("crate-type-scatter", { findings: [["tool", 0, "64% of its signature types belong to 3 other crates"]] }),
    rule("long-function", { deducted: 1, findings: [["src/lib.rs", 7], ["gone.rs", 3]] }),
  ];

  it("are plain text, never a link, and open nothing", async () => {
    const page = await report(score({ rules }));
    assert.deepEqual(await page.locator(".finding-link").allInnerTexts(), ["src/lib.rs:7"]);
    assert.deepEqual(await page.locator(".finding-place").allInnerTexts(), ["tool::parse::read:12", "tool:0", "gone.rs:3"]);
    await page.getByText("tool::parse::read:12").click();
    assert.equal(await page.locator(".tab-bar").count(), 0);
    await page.locator(".score-report").waitFor();
  });

  it("a tab whose file a rescan dropped no longer counts its findings", async () => {
    const page = await report(score({ rules }), {
      more: { scan_tree: [{ ok: tree(["src/main.rs", "src/lib.rs"]) }, { ok: tree(["src/main.rs"], { id: "tree:2" }) }] },
    });
    await page.getByRole("link", { name: "src/lib.rs:7" }).click();
    await page.locator('.tab[data-path="src/lib.rs"] .tab-found').waitFor();
    await page.evaluate(() => window.__mock.emit("tree:changed", { root: "/home/u/src/tool" }));
    await page.locator(".score-report").waitFor();
    assert.equal(await page.locator('.tab[data-path="src/lib.rs"] .tab-found').count(), 0);
    assert.deepEqual(await page.locator(".finding-link").allInnerTexts(), []);
  });
});

describe("a finding about a whole file", () => {
  const rules = [
    rule("oversized-files", { findings: [["src/main.rs", 0, "1400 lines, over the 1000-line standard"]] }),
    rule("long-function", { deducted: 1, findings: [["src/main.rs", 900, "long function"]] }),
  ];
  const top = (page) => page.evaluate(() => window.monaco.editor.getEditors()[0].getVisibleRanges()[0].startLineNumber);
  const shown = (page) => page.waitForFunction(() => document.querySelector(".view-lines")?.innerText.includes("line_"));

  it("opens its file at the top under a one-line banner, and marks nothing", async () => {
    for (const scheme of ["light", "dark"]) {
      const page = await report(score({ rules }), { scheme });
      // Scrolled down first, so the top is a move of its own.
      await page.getByRole("link", { name: "src/main.rs:900" }).click();
      await shown(page);
      await page.waitForFunction(() => window.monaco.editor.getEditors()[0].getVisibleRanges()[0].startLineNumber > 800);
      await page.getByRole("button", { name: "Close main.rs" }).click();
      await page.getByRole("link", { name: "src/main.rs:0" }).click();
      await shown(page);
      await page.waitForFunction(() => window.monaco.editor.getEditors()[0].getVisibleRanges()[0].startLineNumber === 1);
      assert.equal(await top(page), 1);
      const banner = page.locator(".file-view > .file-banner");
      assert.deepEqual(await banner.locator(".file-banner-line").allInnerTexts(), ["1400 lines, over the 1000-line standard"]);
      assert.equal(await banner.evaluate((e) => e.nextElementSibling.classList.contains("code-host")), true);
      assert.equal(await textLines(banner.locator(".file-banner-line")), 1);
      await page.waitForFunction(() => window.monaco.editor.getModelMarkers({ owner: "jeq" }).length > 0);
      assert.deepEqual(await page.evaluate(() => window.monaco.editor.getModelMarkers({ owner: "jeq" }).map((m) => [m.startLineNumber, m.message])), [[900, "long function"]]);
      await shot(page, `file-view-banner-${scheme}`);
      await page.context().close();
    }
  });

  it("a file without one has no banner", async () => {
    const page = await report(score({ rules: [rules[1]] }));
    await page.getByRole("link", { name: "src/main.rs:900" }).click();
    await shown(page);
    assert.equal(await page.locator(".file-banner").count(), 0);
  });
});
