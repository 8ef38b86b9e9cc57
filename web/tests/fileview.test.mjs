import assert from "node:assert/strict";
import { after, afterEach, before, describe, it } from "node:test";
import { rule, score, tree } from "./fixtures.mjs";
import { calls, desktop, rig, shot, until } from "./harness.mjs";
import { pageModule } from "./modules.mjs";

const r = rig();
before(r.start);
after(r.stop);
// Every page holds an editor: each test and each new page closes the ones before.
const opened = [];
const closeAll = async () => {
  for (const page of opened.splice(0)) await page.context().close();
};
afterEach(closeAll);

const ROOT = "/home/u/src/tool";
const LINES = Array.from({ length: 300 }, (_, i) => `let line_${i + 1} = ${i + 1}; // the ${i + 1}th`).join("\n");
const MAIN = { path: "src/main.rs", text: 'fn main() {\n    println!("hi");\n    let x = 1;\n    let y = 2;\n}\n', bytes: 55, binary: false, too_big: false, lines: 5 };

const text = (path, body, more = {}) => ({ ok: { path, text: body, bytes: body.length, binary: false, too_big: false, lines: body.split("\n").length, ...more } });

// Opens ROOT with these files in the tree and these answers, then opens `file` from the tree.
async function viewing(file, more = {}, { entries = [file ?? "src/main.rs"], ...options } = {}) {
  const answers = desktop({
    recent_projects: { ok: [{ path: ROOT, at: 1, name: "tool" }] },
    scan_tree: { ok: tree(entries) },
    score_tree: { ok: score() },
    editor_settings: { ok: { wrap: "prose", prose: ["markdown", "mdx", "plaintext", "restructuredtext", "asciidoc"], tab_size: 0 } },
    read_file: { ok: MAIN },
    ...more,
  });
  await closeAll();
  const page = await r.open({ answers, ...options });
  opened.push(page);
  await page.getByRole("button", { name: /^tool/ }).click();
  await page.locator(".score-report").waitFor();
  if (file !== null) await pick(page, file);
  return page;
}

async function pick(page, file) {
  for (const segments = file.split("/"), i = { n: 1 }; i.n < segments.length; i.n++) {
    const folder = segments.slice(0, i.n).join("/");
    const row = page.locator(`.tree-row[data-path="${folder}"]`);
    if ((await row.locator(".caret").textContent()) === "▸") await row.click();
  }
  await page.locator(`.tree-row[data-path="${file}"]`).click();
  await page.locator(`.file-view[data-path="${file}"]`).waitFor();
}

// Closes the workspace and opens it again: a new file view in the same page,
// whose editor is already loaded.
async function reopen(page, { theme = null } = {}) {
  await page.getByRole("button", { name: "Close this repository" }).click();
  if (theme !== null) await page.evaluate((t) => document.documentElement.setAttribute("data-theme", t), theme);
  await page.getByRole("button", { name: /^tool/ }).click();
  await page.locator(".score-report").waitFor();
}

// Waits until the editor shows `path`'s document.
const shows = (page, path) =>
  page.waitForFunction((p) => window.monaco?.editor.getEditors()[0]?.getModel()?.uri.toString() === `jeq:/${p}` && !document.querySelector(".code-host").hidden, path);

const markers = (page) =>
  page.evaluate(() =>
    window.monaco.editor.getModelMarkers({ owner: "jeq" }).map((m) => [m.startLineNumber, m.startColumn, m.endLineNumber, m.endColumn, m.severity, m.source, m.message]),
  );


describe("file view", () => {
  it("sizes read in B, KB and MB", async () => {
    const { sizeText } = await pageModule("desktop/fileView");
    const table = [[0, "0 B"], [1023, "1023 B"], [1024, "1.0 KB"], [1536, "1.5 KB"], [1048575, "1024.0 KB"], [1048576, "1.0 MB"], [2097152, "2.0 MB"]];
    assert.deepEqual(table.map(([n]) => [n, sizeText(n)]), table);
  });

  it("loads the editor once the workspace has drawn, before a file opens, with its worker and font as same-origin files", async () => {
    const page = await viewing(null);
    const loaded = () => page.evaluate(() => performance.getEntriesByType("resource").map((e) => new URL(e.name).pathname));
    const workers = [];
    page.on("worker", (w) => workers.push(new URL(w.url()).pathname));
    // Nothing is clicked: the page loads it while idle.
    await page.waitForFunction(() => window.monaco !== undefined);
    assert.ok((await loaded()).some((p) => /^\/assets\/codeView-.*\.js$/.test(p)));
    assert.equal(await page.locator(".file-view").count(), 0);
    await pick(page, "src/main.rs");
    await shows(page, "src/main.rs");
    await page.waitForFunction(() => document.querySelector(".view-lines")?.innerText.includes("println"));
    await page.waitForFunction(() => performance.getEntriesByType("resource").some((e) => e.name.endsWith(".ttf")));
    await until(() => workers.length >= 1, "the editor's worker");
    assert.ok(workers.length >= 1 && workers.every((w) => /^\/assets\/editor\.worker-.*\.js$/.test(w)), `workers: ${workers}`);
    assert.deepEqual((await calls(page, "read_file")).map((c) => c.args), [{ root: ROOT, path: "src/main.rs" }]);
    assert.deepEqual((await calls(page, "editor_settings")).map((c) => c.args), [{ path: ROOT }]);
    assert.deepEqual([page.errors, page.consoleErrors], [[], []]);
  });

  // [finding, marker range]: columns become 1-based; no column runs to the line's end.
  const findings = [
    [{ line: 3, col: [4, 9] }, [3, 5, 3, 10]],
    [{ line: 2 }, [2, 1, 2, 20]],
    [{ line: [3, 4], col: [4, 13] }, [3, 5, 4, 14]],
    [{ line: [1, 2] }, [1, 1, 2, 20]],
    [{ line: 0 }, null],
    [{ line: [0, 0] }, null],
  ];
  it("marks each finding as a jeq warning, drawn in the read-only view", async () => {
    const listed = findings.map(([f], i) => ({ what: `finding ${i}`, file: "src/main.rs", ...f }));
    const answer = score({ rules: [{ ...rule("exit-in-library"), findings: listed, total_findings: listed.length }] });
    const page = await viewing(null, { score_tree: { ok: answer } });
    const want = findings.flatMap(([, at], i) => (at ? [[...at, 4, "jeq", `finding ${i}`]] : []));
    for (const theme of ["light", "dark"]) {
      await reopen(page, { theme });
      await pick(page, "src/main.rs");
      await shows(page, "src/main.rs");
      await page.waitForFunction(() => window.monaco.editor.getModelMarkers({ owner: "jeq" }).length > 0);
      assert.deepEqual((await markers(page)).sort(), want.sort());
      await page.waitForFunction(() => document.querySelectorAll(".squiggly-warning").length > 0);
      await shot(page, `file-view-marker-${theme}`);
    }
  });

  it("file text and finding messages stay text", async () => {
    const body = '<img src="x" onerror="window.hit=1"><b>bold</b>\n';
    const answer = score({ rules: [rule("r", { findings: [["x.html", 1, "<i>leaning</i><img src=y onerror='window.hit=2'>"]] })] });
    const page = await viewing("x.html", { read_file: text("x.html", body), score_tree: { ok: answer } });
    await shows(page, "x.html");
    await page.waitForFunction(() => document.querySelector(".view-lines")?.innerText.includes("<b>bold</b>"));
    await page.evaluate(() => {
      const editor = window.monaco.editor.getEditors()[0];
      editor.setPosition({ lineNumber: 1, column: 3 });
      editor.focus();
      editor.trigger("test", "editor.action.showHover", {});
    });
    await page.waitForFunction(() => document.querySelector(".monaco-hover")?.innerText.includes("<i>leaning</i>"));
    assert.equal(await page.evaluate(() => document.querySelectorAll(".monaco-editor img, .monaco-editor b, .monaco-hover i").length), 0);
    assert.equal(await page.evaluate(() => window.hit), undefined);
  });

  // [answer, what the view reads, screenshot]
  const states = [
    [{ ok: { path: "big.rs", text: null, bytes: 2097152, binary: false, too_big: true, lines: 0 } },
      "2.0 MB. Too large to show — nothing anybody wrote by hand is this big, so this is generated, vendored, or a mistake. It was still read and still scored.", "file-view-too-big"],
    [{ ok: { path: "bin.rs", text: null, bytes: 1536, binary: true, too_big: false, lines: 0 } }, "1.5 KB of binary. Not text, so there is nothing to show.", "file-view-binary"],
    [{ err: "/home/u/src/tool/gone.rs: No such file or directory (os error 2)" }, "/home/u/src/tool/gone.rs: No such file or directory (os error 2)", "file-view-error"],
    [{ hold: true }, "reading…", "file-view-reading"],
  ];
  it("reads too big, binary, failed and waiting files as sentences", async () => {
    const entries = states.map(([, , name]) => `${name}.rs`);
    const page = await viewing(null, {}, { entries });
    for (const [answer, reads, name] of states) {
      await page.evaluate((a) => (window.__mock.answers.read_file = a), answer);
      await pick(page, `${name}.rs`);
      await page.waitForFunction((t) => document.querySelector(".file-note")?.innerText === t, reads);
      assert.equal(await page.locator(".code-host").isHidden(), true);
      for (const theme of ["light", "dark"]) {
        await page.evaluate((t) => document.documentElement.setAttribute("data-theme", t), theme);
        await shot(page, `${name}-${theme}`);
      }
    }
  });

  it("an empty text is shown as an empty document", async () => {
    const page = await viewing("empty.rs", { read_file: text("empty.rs", "", { text: "", lines: 0 }) });
    await shows(page, "empty.rs");
    assert.equal(await page.evaluate(() => window.monaco.editor.getEditors()[0].getModel().getValue()), "");
  });

  // [file name, language]
  const languages = [
    ["Cargo.toml", "ini"],
    ["sub/CONFIG.TOML", "ini"],
    ["Dockerfile", "dockerfile"],
    ["dockerfile", "dockerfile"],
    [".gitignore", "plaintext"],
    [".gitconfig", "ini"],
    ["README.md", "markdown"],
    ["src/Main.RS", "rust"],
    ["notes.unknown", "plaintext"],
    ["Makefile", "plaintext"],
    [".ts", "plaintext"],
  ];
  it("detects the language by the name, then the extension", async () => {
    const entries = languages.map(([f]) => f);
    const page = await viewing(null, { read_file: { ok: MAIN } }, { entries });
    const got = [];
    for (const [file] of languages) {
      await pick(page, file);
      await shows(page, file);
      got.push([file, await page.evaluate(() => window.monaco.editor.getEditors()[0].getModel().getLanguageId())]);
    }
    assert.deepEqual(got, languages);
  });

  // [editor_settings answer, wraps README.md, wraps main.rs]
  const wrapping = [
    [{ ok: { wrap: "prose", prose: ["markdown"], tab_size: 0 } }, true, false],
    [{ ok: { wrap: "always", prose: [], tab_size: 0 } }, true, true],
    [{ ok: { wrap: "never", prose: ["markdown"], tab_size: 0 } }, false, false],
    [{ ok: { wrap: "sometimes", prose: ["rust"], tab_size: 0 } }, false, true],
    [{ err: "settings failed" }, true, false],
  ];
  it("wraps always, never, or prose only", async () => {
    const page = await viewing(null, {}, { entries: ["README.md", "main.rs"] });
    for (const [settings, md, rs] of wrapping) {
      await page.evaluate((a) => (window.__mock.answers.editor_settings = a), settings);
      await reopen(page);
      const got = [];
      for (const file of ["README.md", "main.rs"]) {
        await pick(page, file);
        await shows(page, file);
        got.push(await page.evaluate(() => window.monaco.editor.getEditors()[0].getRawOptions().wordWrap === "on"));
      }
      assert.deepEqual(got, [md, rs], JSON.stringify(settings));
    }
  });

  it("takes the tab size when above 0", async () => {
    const page = await viewing(null);
    for (const [size, want] of [[2, 2], [8, 8]]) {
      await page.evaluate((n) => (window.__mock.answers.editor_settings = { ok: { wrap: "prose", prose: [], tab_size: n } }), size);
      await reopen(page);
      await pick(page, "src/main.rs");
      await shows(page, "src/main.rs");
      await page.waitForFunction((w) => window.monaco.editor.getEditors()[0].getModel().getOptions().tabSize === w, want);
    }
  });

  it("an answer for a file no longer shown is dropped", async () => {
    const page = await viewing(null, { read_file: [{ hold: true }, text("b.rs", "fn b() {}\n")] }, { entries: ["a.rs", "b.rs"] });
    await pick(page, "a.rs");
    await pick(page, "b.rs");
    await shows(page, "b.rs");
    await page.evaluate(() => window.__mock.settle("read_file", 0, { ok: { path: "a.rs", text: "fn a() {}\n", bytes: 10, binary: false, too_big: false, lines: 1 } }));
    await page.waitForTimeout(200);
    assert.equal(await page.evaluate(() => window.monaco.editor.getEditors()[0].getModel().getValue()), "fn b() {}\n");
    assert.equal(await page.evaluate(() => window.monaco.editor.getModel(window.monaco.Uri.parse("jeq:/a.rs"))), null);
  });

  it("keeps one document per file, replacing its text only when it differs", async () => {
    const page = await viewing(null, { read_file: text("a.rs", "one\n") }, { entries: ["a.rs", "b.rs"] });
    const version = () => page.evaluate(() => window.monaco.editor.getModel(window.monaco.Uri.parse("jeq:/a.rs")).getVersionId());
    await pick(page, "a.rs");
    await shows(page, "a.rs");
    const first = await version();
    await pick(page, "b.rs");
    await shows(page, "b.rs");
    await pick(page, "a.rs");
    await shows(page, "a.rs");
    assert.equal(await version(), first);
    await page.evaluate(() => (window.__mock.answers.read_file = { ok: { path: "a.rs", text: "two\n", bytes: 4, binary: false, too_big: false, lines: 1 } }));
    await pick(page, "b.rs");
    await pick(page, "a.rs");
    await page.waitForFunction(() => window.monaco.editor.getEditors()[0].getModel().getValue() === "two\n");
    assert.equal(await page.evaluate(() => window.monaco.editor.getModels().map((m) => m.uri.toString()).sort().join(" ")), "jeq:/a.rs jeq:/b.rs");
  });

  it("a finding link reveals its line in the middle, the cursor at its start", async () => {
    const answer = score({ rules: [rule("long-function", { findings: [["src/main.rs", 150]] })] });
    const page = await viewing(null, { score_tree: { ok: answer }, read_file: text("src/main.rs", LINES) }, { entries: ["src/main.rs"] });
    await page.getByRole("link", { name: "src/main.rs:150" }).click();
    await shows(page, "src/main.rs");
    await page.waitForFunction(() => {
      const editor = window.monaco.editor.getEditors()[0];
      const [range] = editor.getVisibleRanges();
      const middle = (range.startLineNumber + range.endLineNumber) / 2;
      return range.startLineNumber > 1 && Math.abs(middle - 150) <= 2;
    });
    assert.deepEqual(await page.evaluate(() => window.monaco.editor.getEditors()[0].getPosition().toJSON()), { lineNumber: 150, column: 1 });
  });

  // [colour scheme, data-theme, editor background]
  const themes = [
    ["light", null, "rgb(246, 242, 231)"],
    ["dark", null, "rgb(21, 22, 26)"],
    ["dark", "light", "rgb(246, 242, 231)"],
    ["light", "dark", "rgb(21, 22, 26)"],
  ];
  it("takes the page's theme when the view is made", async () => {
    const page = await viewing(null);
    for (const [scheme, theme, ground] of themes) {
      await page.emulateMedia({ colorScheme: scheme });
      await page.getByRole("button", { name: "Close this repository" }).click();
      await page.evaluate((t) => (t === null ? document.documentElement.removeAttribute("data-theme") : document.documentElement.setAttribute("data-theme", t)), theme);
      await page.getByRole("button", { name: /^tool/ }).click();
      await pick(page, "src/main.rs");
      await shows(page, "src/main.rs");
      const got = await page.evaluate(() => getComputedStyle(document.querySelector(".monaco-editor .monaco-editor-background")).backgroundColor);
      assert.equal(got, ground, `${scheme} ${theme}`);
    }
  });
});
