import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { tree, rule, score } from "./fixtures.mjs";
import { calls, desktop, rig, settled, shot } from "./harness.mjs";

const r = rig();
before(r.start);
after(r.stop);

const ROOT = "/home/u/src/tool";
const files = ["src/main.rs", "src/lib.rs", "README.md"];

// Opens ROOT from the recent list with these answers.
async function workspace(more, options = {}) {
  const answers = desktop({
    recent_projects: { ok: [{ path: ROOT, at: 1, name: "tool" }] },
    scan_tree: { ok: tree(files) },
    score_tree: { ok: score() },
    ...more,
  });
  const page = await r.open({ answers, ...options });
  await page.getByRole("button", { name: /^tool/ }).click();
  await page.locator(".workspace, .workspace-failed").first().waitFor();
  return page;
}

// The account's own subscription lives as long as the page.
const notAccount = (c) => c.args?.event !== "account-changed";

const tabs = (page) => page.locator(".tab").evaluateAll((els) => els.map((e) => e.dataset.path + (e.classList.contains("tab-active") ? "*" : "")));

describe("workspace", () => {
  it("runs the scoring chain and remembers the scores", async () => {
    const page = await workspace({});
    await page.locator(".score-report").waitFor();
    const sent = (await calls(page)).filter((c) => !["recent_projects", "local_agents", "settings", "is_repo"].includes(c.cmd)).map((c) => c.cmd);
    assert.deepEqual(
      sent.filter((c) => ["remember_project", "scan_tree", "score_tree", "remember_score"].includes(c)),
      ["remember_project", "scan_tree", "score_tree", "remember_score"],
    );
    assert.deepEqual((await calls(page, "score_tree"))[0].args, { path: ROOT, id: "tree:00000000000000aa" });
    assert.deepEqual((await calls(page, "remember_score"))[0].args, { path: ROOT, scores: score().report.scores });
    assert.deepEqual(page.errors, []);
  });

  it("a report without scores is not remembered", async () => {
    const page = await workspace({ score_tree: { ok: score({ scores: null }) } });
    await page.locator(".score-report").waitFor();
    assert.deepEqual(await calls(page, "remember_score"), []);
  });

  // [answers, what the main area reads, screenshot]
  const states = [
    [{ scan_tree: { hold: true } }, "waiting for the tree…", "workspace-reading"],
    [{ score_tree: { hold: true } }, "reading the code…", null],
    [{ score_tree: { err: "the scorer did not finish: boom" } }, "the scorer did not finish: boom", "workspace-scoring-failure"],
    [{ score_tree: { ok: score({ rules: [] }) } }, "Nothing in force found anything.", "workspace-nothing-found"],
  ];
  for (const [more, text, name] of states) {
    it(`main area: ${text.split("\n")[0]}`, async () => {
      for (const scheme of name ? ["light", "dark"] : ["light"]) {
        const page = await workspace(more, { scheme });
        await page.waitForFunction((t) => document.querySelector(".main-area")?.innerText.includes(t), text);
        if (more.score_tree?.err) await page.getByRole("button", { name: "try again" }).waitFor();
        if (more.scan_tree) assert.equal(await page.locator(".tree-reading").innerText(), "reading…");
        if (name) await shot(page, `${name}-${scheme}`);
      }
    });
  }

  it("a failed scan replaces the view; “← open something else” goes back", async () => {
    for (const scheme of ["light", "dark"]) {
      const page = await workspace({ scan_tree: { err: "/nope: No such file or directory" } }, { scheme });
      await page.getByText("/nope: No such file or directory").waitFor();
      assert.equal(await page.locator(".workspace").count(), 0);
      await shot(page, `workspace-scan-failure-${scheme}`);
      await page.getByRole("button", { name: "← open something else" }).click();
      await page.getByRole("button", { name: "Open Repository" }).waitFor();
    }
  });

  it("“try again” runs the chain again; an older score stays when a later scoring fails", async () => {
    const page = await workspace({ score_tree: [{ err: "first failed" }, { ok: score() }, { err: "third failed" }] });
    await page.getByRole("button", { name: "try again" }).click();
    await page.locator(".score-report").waitFor();
    await page.evaluate(() => window.__mock.emit("tree:changed", { root: "/home/u/src/tool" }));
    await page.waitForFunction(() => window.__mock.calls.filter((c) => c.cmd === "score_tree").length === 3);
    await page.waitForTimeout(100);
    assert.equal(await page.locator(".score-report").count(), 1);
    assert.equal(await page.getByText("third failed").count(), 0);
  });

  it("a superseded chain drops its answers: a late older scan does not bring back gone files", async () => {
    const page = await workspace({ scan_tree: { hold: true }, score_tree: { ok: score() } });
    await page.waitForFunction(() => window.__mock.heldCount("scan_tree") === 1);
    // The watch starts once the first settings answer is in.
    await page.waitForFunction(() => window.__mock.listening("tree:changed") === 1);
    await page.evaluate(() => window.__mock.emit("tree:changed", { root: "/home/u/src/tool" }));
    await page.waitForFunction(() => window.__mock.heldCount("scan_tree") === 2);
    await page.evaluate(({ newer, older }) => {
      window.__mock.settle("scan_tree", 1, { ok: newer });
      setTimeout(() => window.__mock.settle("scan_tree", 0, { ok: older }), 50);
    }, { newer: tree(["src/main.rs"], { id: "tree:00000000000000bb" }), older: tree([...files, "gone.rs"]) });
    await page.locator(".score-report").waitFor();
    await page.waitForTimeout(200);
    assert.deepEqual(await page.locator(".tree-row").evaluateAll((els) => els.map((e) => e.dataset.path)), ["src"]);
    assert.deepEqual((await calls(page, "score_tree")).map((c) => c.args.id), ["tree:00000000000000bb"]);
  });

  it("two changes in a row: what shows is the last chain's", async () => {
    const page = await workspace({
      scan_tree: [{ ok: tree(files) }, { ok: tree(["a.rs"], { id: "tree:2" }) }, { ok: tree(["b.rs"], { id: "tree:3" }) }],
      // Whether the middle chain scores or is dropped, the last score is this one.
      score_tree: [{ ok: score() }, { ok: score({ scores: { security: 20 } }) }],
    });
    await page.locator(".score-report").waitFor();
    await page.waitForFunction(() => window.__mock.listening("tree:changed") === 1);
    await page.evaluate(() => {
      window.__mock.emit("tree:changed", { root: "/home/u/src/tool" });
      window.__mock.emit("tree:changed", { root: "/home/u/src/tool" });
    });
    await page.waitForFunction(() => document.querySelector('.tree-row[data-path="b.rs"]'));
    await page.waitForFunction(() => document.querySelector(".ring")?.dataset.category === "security" && document.querySelectorAll(".ring").length === 1);
    await page.waitForFunction(() => document.querySelector(".ring-number").textContent === "20");
  });

  it("watch: events count only for the exact root text; closing stops the watch", async () => {
    const page = await workspace({});
    await page.locator(".score-report").waitFor();
    await page.waitForFunction(() => window.__mock.calls.some((c) => c.cmd === "watch_tree"));
    for (const root of ["/home/u/src/tool/", "/home/u/src", "/other"]) await page.evaluate((root) => window.__mock.emit("tree:changed", { root }), root);
    await page.evaluate(() => window.__mock.emit("tree:changed", { root: "/home/u/src/tool" }));
    await page.waitForFunction(() => window.__mock.calls.filter((c) => c.cmd === "scan_tree").length === 2);
    await page.waitForTimeout(100);
    assert.equal((await calls(page, "scan_tree")).length, 2);
    await page.getByRole("button", { name: "Close this repository" }).click();
    await page.waitForFunction(() => window.__mock.calls.some((c) => c.cmd === "unwatch_tree"));
    const order = (await calls(page)).filter(notAccount).map((c) => c.cmd).filter((c) => c.startsWith("plugin:event") || c.endsWith("watch_tree"));
    assert.deepEqual(order, ["plugin:event|listen", "watch_tree", "plugin:event|unlisten", "unwatch_tree"]);
    await page.evaluate(() => window.__mock.emit("tree:changed", { root: "/home/u/src/tool" }));
    await page.waitForTimeout(100);
    assert.equal((await calls(page, "scan_tree")).length, 2);
  });

  // [answers, the calls the watch makes, console lines]
  const watches = [
    [{ watch_tree: { err: "too many watches" } }, ["plugin:event|listen", "watch_tree", "plugin:event|unlisten"], ["Could not watch the tree: too many watches"]],
    [{ unwatch_tree: { err: "not watching" } }, ["plugin:event|listen", "watch_tree", "plugin:event|unlisten", "unwatch_tree"], ["Could not stop watching the tree: not watching"]],
  ];
  for (const [more, order, console] of watches) {
    it(`watch failures go to the console: ${Object.keys(more)[0]}`, async () => {
      const page = await workspace(more);
      await page.locator(".score-report").waitFor();
      await page.waitForFunction(() => window.__mock.calls.some((c) => c.cmd === "watch_tree"));
      await page.getByRole("button", { name: "Close this repository" }).click();
      await page.getByRole("button", { name: "Open Repository" }).waitFor();
      // The failed answer reaches the console after the close has drawn.
      const seen = async () => (await calls(page)).filter(notAccount).map((c) => c.cmd).filter((c) => c.startsWith("plugin:event") || c.endsWith("watch_tree"));
      assert.deepEqual(await settled(seen, order), order);
      assert.deepEqual(await settled(() => page.consoleErrors, console), console);
      // Nothing more came once the console had its line.
      assert.deepEqual(await seen(), order);
    });
  }

  it("no watch when the settings say so, and a close before the watch started sends nothing", async () => {
    const off = desktop().settings.ok;
    const page = await workspace({ settings: { ok: { ...off, watch: false } } });
    await page.locator(".score-report").waitFor();
    assert.deepEqual((await calls(page)).filter(notAccount).filter((c) => c.cmd.includes("watch") || c.cmd.startsWith("plugin:event")), []);
    const held = await workspace({ watch_tree: { hold: true } });
    await held.waitForFunction(() => window.__mock.heldCount("watch_tree") === 1);
    await held.getByRole("button", { name: "Close this repository" }).click();
    await held.evaluate(() => window.__mock.settle("watch_tree", 0, { ok: null }));
    await held.waitForFunction(() => window.__mock.calls.some((c) => c.cmd === "unwatch_tree"));
    const seen = (await calls(held)).filter(notAccount).map((c) => c.cmd).filter((c) => c.startsWith("plugin:event") || c.endsWith("watch_tree"));
    assert.deepEqual(seen, ["plugin:event|listen", "watch_tree", "plugin:event|unlisten", "unwatch_tree"]);
  });

  it("open files: the tree replaces the preview tab; a drop adds one; closing picks the neighbour", async () => {
    const page = await workspace({ scan_tree: { ok: tree(["a.rs", "b.rs", "c.rs", "d.rs"]) } });
    const row = (p) => page.locator(`.tree-row[data-path="${p}"]`);
    await row("a.rs").click();
    assert.deepEqual(await tabs(page), ["a.rs*"]);
    await row("b.rs").click();
    assert.deepEqual(await tabs(page), ["b.rs*"]);
    await row("c.rs").dragTo(page.locator(".tab-bar"));
    assert.deepEqual(await tabs(page), ["b.rs", "c.rs*"]);
    await row("d.rs").dragTo(page.locator(".tab-bar"));
    await row("b.rs").click();
    assert.deepEqual(await tabs(page), ["b.rs*", "c.rs", "d.rs"]);
    await page.locator('.tab[data-path="b.rs"]').dragTo(page.locator('.tab[data-path="d.rs"]'));
    assert.deepEqual(await tabs(page), ["c.rs", "d.rs", "b.rs*"]);
    // The last tab closed: the one before it becomes active.
    await page.getByRole("button", { name: "Close b.rs" }).click();
    assert.deepEqual(await tabs(page), ["c.rs", "d.rs*"]);
    await page.locator('.tab[data-path="c.rs"]').click({ button: "middle" });
    assert.deepEqual(await tabs(page), ["d.rs*"]);
    assert.equal(await page.locator(".file-view").getAttribute("data-path"), "d.rs");
    await page.getByRole("button", { name: "Close d.rs" }).click();
    assert.equal(await page.locator(".tab-bar").count(), 0);
    await page.locator(".score-report").waitFor();
  });

  it("finding links open their file at the line; the rules editor keeps the main area until a tab is picked", async () => {
    const rules = [rule("r1", { findings: [["src/lib.rs", 7], ["gone.rs", 3], ["src/main.rs", [12, 14]]] })];
    const page = await workspace({ score_tree: { ok: score({ rules }) } });
    await page.getByRole("link", { name: "src/lib.rs:7" }).click();
    assert.deepEqual(await tabs(page), ["src/lib.rs*"]);
    assert.equal(await page.locator(".file-view").getAttribute("data-line"), "7");
    await page.getByRole("button", { name: "Settings" }).click();
    assert.equal(await page.getByRole("button", { name: "Settings" }).getAttribute("aria-pressed"), "true");
    await page.locator(".rules-editor").waitFor();
    await page.locator('.tree-row[data-path="src/main.rs"]').click();
    assert.deepEqual(await tabs(page), ["src/main.rs*"]);
    assert.equal(await page.locator(".rules-editor").count(), 1);
    await page.locator('.tab[data-path="src/main.rs"]').click();
    assert.equal(await page.locator(".rules-editor").count(), 0);
    assert.equal(await page.locator(".file-view").getAttribute("data-line"), "");
    // A finding whose file the scan does not list is no link and opens nothing.
    await page.getByRole("button", { name: "Close main.rs" }).click();
    assert.equal(await page.getByRole("link", { name: "gone.rs:3" }).count(), 0);
    await page.getByText("gone.rs:3").click();
    assert.equal(await page.locator(".tab-bar").count(), 0);
    await page.getByRole("link", { name: "src/main.rs:12" }).click();
    assert.equal(await page.locator(".file-view").getAttribute("data-line"), "12");
  });

  it("a rescan that no longer lists the active file keeps its tab but shows the report", async () => {
    const page = await workspace({ scan_tree: [{ ok: tree(files) }, { ok: tree(["README.md"], { id: "tree:2" }) }] });
    await page.locator('.tree-row[data-path="README.md"]').click();
    await page.locator(".tree-row[data-path=src]").click();
    await page.locator('.tree-row[data-path="src/lib.rs"]').click();
    await page.locator(".file-view").waitFor();
    await page.evaluate(() => window.__mock.emit("tree:changed", { root: "/home/u/src/tool" }));
    await page.locator(".score-report").waitFor();
    assert.deepEqual(await tabs(page), ["src/lib.rs*"]);
  });

  it("the footer: path, bars faded while scoring, agents and the buttons", async () => {
    const answers = { score_tree: [{ ok: score() }, { hold: true }], local_agents: { ok: [{ command: "codex", label: "Codex CLI", path: "/bin/codex" }] } };
    const base = desktop().settings.ok;
    const page = await workspace({ ...answers, settings: { ok: { ...base, mcp: ["codex", "grok"] } } });
    await page.locator(".score-report").waitFor();
    await page.waitForFunction(() => document.querySelectorAll(".status-footer .agent").length === 2);
    assert.deepEqual(await page.locator(".status-footer .agent").allTextContents(), ["✓ Codex CLI", "✓ grok"]);
    assert.equal(await page.locator(".footer-path").getAttribute("title"), ROOT);
    const names = await page.locator(".status-footer .icon-button").evaluateAll((els) => els.map((e) => [e.getAttribute("aria-label"), e.title, e.textContent]));
    assert.deepEqual(names, [
      ["Toggle terminal (Ctrl+J)", "Toggle terminal (Ctrl+J)", ">_"],
      ["Keyboard shortcuts", "Keyboard shortcuts", "⌨"],
      ["Close this repository", "Close this repository", "×"],
      ["Settings", "Settings", "⚙"],
    ]);
    assert.equal(await page.locator(".footer-scores").evaluate((e) => getComputedStyle(e).opacity), "1");
    await page.evaluate(() => window.__mock.emit("tree:changed", { root: "/home/u/src/tool" }));
    await page.waitForFunction(() => getComputedStyle(document.querySelector(".footer-scores")).opacity === "0.45");
  });

  it("with no agents the footer says so", async () => {
    const page = await workspace({});
    await page.getByText("no agents configured", { exact: true }).waitFor();
  });
});

describe("keyboard", () => {
  const pressed = (page) => page.getByRole("button", { name: "Toggle terminal (Ctrl+J)" }).getAttribute("aria-pressed");
  const dialogOpen = (page) => page.locator("dialog.shortcuts-dialog").count();

  it("Ctrl+J toggles the dock, also inside the terminal, and gives the focus back", async () => {
    const page = await workspace({});
    await page.locator(".score-report").waitFor();
    await page.getByRole("button", { name: "Keyboard shortcuts" }).focus();
    await page.keyboard.press("Control+KeyJ");
    await page.locator("[data-terminal]").waitFor();
    assert.equal(await settled(() => pressed(page), "true"), "true");
    // The shell takes the focus once it is drawn.
    assert.equal(await settled(() => page.evaluate(() => document.activeElement.closest("[data-terminal]") !== null), true), true);
    await page.keyboard.press("Control+KeyJ");
    // Hidden, not gone: the shell lives on.
    await page.locator("[data-terminal]").waitFor({ state: "hidden" });
    assert.equal(await page.locator("[data-terminal]").isHidden(), true);
    assert.equal(await settled(() => pressed(page), "false"), "false");
    assert.equal(await settled(() => page.evaluate(() => document.activeElement.getAttribute("aria-label")), "Keyboard shortcuts"), "Keyboard shortcuts");
  });

  // [keys, where, dock open after, dialog open after]
  const presses = [
    ["Control+Shift+Slash", "page", false, 1],
    ["Control+Shift+Slash", "terminal", true, 0],
    ["Control+Slash", "page", false, 0],
    ["Control+Alt+KeyJ", "page", false, 0],
    ["Control+Meta+KeyJ", "page", false, 0],
    ["Meta+KeyJ", "page", false, 0],
    ["Control+Shift+KeyJ", "page", false, 0],
    ["KeyJ", "page", false, 0],
  ];
  for (const [keys, where, dock, dialog] of presses) {
    it(`${keys} in the ${where}`, async () => {
      const page = await workspace({});
      await page.locator(".score-report").waitFor();
      if (where === "terminal") {
        await page.getByRole("button", { name: "Toggle terminal (Ctrl+J)" }).click();
        await page.locator("[data-terminal]").focus();
      }
      await page.keyboard.press(keys);
      // A key the page ignores changes nothing once its press is handled; one it
      // takes opens the dialog on the page's own time.
      const shown = async () => [await page.locator("[data-terminal]").count(), await dialogOpen(page)];
      assert.deepEqual(await settled(shown, [dock ? 1 : 0, dialog]), [dock ? 1 : 0, dialog]);
    });
  }

  it("auto-repeat and composition are ignored", async () => {
    const page = await workspace({});
    await page.locator(".score-report").waitFor();
    for (const init of [{ repeat: true }, { isComposing: true }])
      await page.evaluate((init) => window.dispatchEvent(new KeyboardEvent("keydown", { code: "KeyJ", ctrlKey: true, bubbles: true, ...init })), init);
    assert.equal(await page.locator("[data-terminal]").count(), 0);
    await page.evaluate(() => window.dispatchEvent(new KeyboardEvent("keydown", { code: "KeyJ", ctrlKey: true, bubbles: true })));
    await page.locator("[data-terminal]").waitFor();
  });

  it("the shortcut comes before the page's own handlers", async () => {
    const page = await workspace({});
    await page.locator(".score-report").waitFor();
    await page.evaluate(() => {
      window.__seen = 0;
      document.addEventListener("keydown", () => window.__seen++, true);
    });
    const [seen, prevented] = await page.evaluate(() => {
      const e = new KeyboardEvent("keydown", { code: "KeyJ", ctrlKey: true, bubbles: true, cancelable: true });
      document.body.dispatchEvent(e);
      return [window.__seen, e.defaultPrevented];
    });
    assert.deepEqual([seen, prevented], [0, true]);
  });

  it("the shortcut dialog lists both, Escape and its button close it", async () => {
    const page = await workspace({});
    await page.locator(".score-report").waitFor();
    await page.keyboard.press("Control+Shift+Slash");
    const dialog = page.getByRole("dialog", { name: "Keyboard shortcuts" });
    await dialog.waitFor();
    assert.deepEqual(await dialog.locator("tr").allInnerTexts(), ["Toggle terminal\tCtrl+J", "Keyboard shortcuts\tCtrl+Shift+/"]);
    await dialog.getByText("When the terminal has focus, other shortcuts go to your shell.").waitFor();
    await page.keyboard.press("Escape");
    assert.equal(await dialogOpen(page), 0);
    await page.getByRole("button", { name: "Keyboard shortcuts" }).click();
    await page.getByRole("button", { name: "Close keyboard shortcuts" }).click();
    assert.equal(await dialogOpen(page), 0);
    // Escape in the terminal is the shell's.
    await page.getByRole("button", { name: "Toggle terminal (Ctrl+J)" }).click();
    await page.locator("[data-terminal]").focus();
    await page.keyboard.press("Escape");
    assert.equal(await page.locator("[data-terminal]").count(), 1);
  });
});
