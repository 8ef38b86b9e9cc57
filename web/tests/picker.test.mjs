import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { calls, desktop, rig, shot } from "./harness.mjs";

const r = rig();
before(r.start);
after(r.stop);

// The page's clock stands still at this second.
const NOW = 1_800_000_000;
const now = () => NOW;
const recent = (path, ago, scores) => ({ path, at: now() - ago, name: path.split("/").filter(Boolean).pop(), ...(scores ? { scores, scored_at: now() } : {}) });

const open = (page) => page.getByRole("button", { name: "Open Repository" });

describe("project picker", () => {
  it("lists recent projects with short paths, bars and times", async () => {
    const recents = [
      recent("/home/u/src/tool", 30, { quality: 79, security: 80, legibility: 59, extra: 120 }),
      recent("/srv/app", 36 * 3600),
      recent("/home/u/deep/er/lib", 2 * 3600 + 1000),
    ];
    const page = await r.open({ now: NOW, answers: desktop({ recent_projects: { ok: recents } }) });
    await page.getByRole("heading", { name: "recent" }).waitFor();
    const rows = await page.locator(".recent").evaluateAll((els) =>
      els.map((el) => ({
        name: el.querySelector(".recent-name").textContent,
        path: el.querySelector(".recent-path").textContent,
        tip: el.querySelector(".recent-open").title,
        when: el.querySelector(".recent-when").textContent,
        bars: [...el.querySelectorAll(".score-bar")].map((b) => [b.title, b.firstChild.className.replace("score-bar-fill ", ""), b.firstChild.style.width]),
        forget: el.querySelector(".recent-forget").getAttribute("aria-label"),
      })),
    );
    assert.deepEqual(rows, [
      {
        name: "tool", path: "…/src/tool", tip: "/home/u/src/tool", when: "1 minute ago",
        // Known categories first in their order, then the rest; the bar's fill is clamped.
        bars: [["security: 80", "bar-green", "19.2px"], ["quality: 79", "bar-yellow", "18.96px"], ["legibility: 59", "bar-red", "14.16px"], ["extra: 120", "bar-green", "24px"]],
        forget: "Forget /home/u/src/tool",
      },
      { name: "app", path: "/srv/app", tip: "/srv/app", when: "2 days ago", bars: [], forget: "Forget /srv/app" },
      { name: "lib", path: "…/er/lib", tip: "/home/u/deep/er/lib", when: "2 hours ago", bars: [], forget: "Forget /home/u/deep/er/lib" },
    ]);
    await shot(page, "picker-recents-light");
  });

  // [age in seconds, words]
  const ages = [
    [0, "this minute"],
    [-50, "this minute"],
    [89, "1 minute ago"],
    [3599, "60 minutes ago"],
    [3600, "1 hour ago"],
    [86399, "24 hours ago"],
    [86400, "yesterday"],
    [36 * 3600, "2 days ago"],
  ];
  it("words ages in minutes, hours, then days, at least one", async () => {
    const recents = ages.map(([ago], i) => recent(`/p/${i}`, ago));
    const page = await r.open({ now: NOW, answers: desktop({ recent_projects: { ok: recents } }) });
    await page.locator(".recent").first().waitFor();
    const words = await page.locator(".recent-when").allTextContents();
    // "this minute" is how the formatter says 0 minutes; a count of at least 1 never says it.
    assert.deepEqual(words, ages.map(([, w]) => (w === "this minute" ? "1 minute ago" : w)));
  });

  it("opens a chosen folder, with a note when it is no repository", async () => {
    const answers = desktop({ "plugin:dialog|open": { ok: "/Users/a/src/tool" }, is_repo: { ok: false }, scan_tree: { hold: true } });
    const page = await r.open({ answers });
    await open(page).click();
    await page.locator(".workspace").waitFor();
    const dialog = await calls(page, "plugin:dialog|open");
    assert.deepEqual(dialog.map((c) => c.args), [{ directory: true, multiple: false, title: "Open a repository" }]);
    assert.deepEqual((await calls(page, "is_repo")).map((c) => c.args), [{ path: "/Users/a/src/tool" }]);
    assert.deepEqual((await calls(page, "scan_tree")).map((c) => c.args), [{ path: "/Users/a/src/tool", fresh: false }]);
  });

  it("a cancelled dialog opens nothing", async () => {
    const page = await r.open({ answers: desktop({ "plugin:dialog|open": { ok: null } }) });
    await open(page).click();
    await page.waitForFunction(() => window.__mock.calls.some((c) => c.cmd === "plugin:dialog|open"));
    assert.equal(await page.locator(".workspace").count(), 0);
    assert.deepEqual(await calls(page, "is_repo"), []);
  });

  // [what the picker is told, the note it writes]
  const failures = [
    [{ err: "no portal" }, "The folder picker did not open: no portal. You can still open a recent project below."],
    [{ throws: "bridge gone" }, "The folder picker did not open: Error: bridge gone. You can still open a recent project below."],
  ];
  for (const [answer, text] of failures) {
    it(`a failing dialog says so: ${JSON.stringify(answer)}`, async () => {
      const page = await r.open({ answers: desktop({ "plugin:dialog|open": answer }) });
      await open(page).click();
      await page.getByText(text, { exact: true }).waitFor();
      assert.equal(await page.locator(".picker-error").evaluate((el) => getComputedStyle(el).borderLeftStyle), "solid");
    });
  }

  it("a failing is_repo counts as a repository", async () => {
    const answers = desktop({ recent_projects: { ok: [recent("/a/b/c", 10)] }, is_repo: { err: "git missing" }, scan_tree: { hold: true } });
    const page = await r.open({ answers });
    await page.getByRole("button", { name: /^c/ }).click();
    await page.locator(".workspace").waitFor();
  });

  it("a folder that is no repository opens with a note naming its short path", async () => {
    const answers = desktop({ recent_projects: { ok: [recent("/Users/a/src/tool", 10)] }, is_repo: { ok: false }, scan_tree: { hold: true } });
    const page = await r.open({ answers });
    await page.getByRole("button", { name: /^tool/ }).click();
    await page.getByText("…/src/tool is not a git repository — it will open, but nothing can be compared against a commit.", { exact: true }).waitFor();
    assert.equal(await page.locator(".workspace").count(), 1);
  });

  it("forgetting shows the list forget_project answers; a failure keeps the list", async () => {
    const two = [recent("/a/one", 10), recent("/a/two", 10)];
    const answers = desktop({ recent_projects: { ok: two }, forget_project: [{ ok: [two[1]] }, { err: "disk full" }] });
    const page = await r.open({ answers });
    await page.getByRole("button", { name: "Forget /a/one" }).click();
    await page.waitForFunction(() => document.querySelectorAll(".recent").length === 1);
    await page.getByRole("button", { name: "Forget /a/two" }).click();
    await page.waitForFunction(() => window.__mock.calls.filter((c) => c.cmd === "forget_project").length === 2);
    await page.waitForTimeout(50);
    assert.deepEqual(await page.locator(".recent-name").allTextContents(), ["two"]);
    assert.deepEqual((await calls(page, "forget_project")).map((c) => c.args.path), ["/a/one", "/a/two"]);
  });

  it("the footer labels configured agents by the detected ones; the gear shows the settings note", async () => {
    const answers = desktop({ local_agents: { ok: [{ command: "claude", label: "Claude Code", path: "/bin/claude" }] } });
    answers.settings.ok.mcp = ["claude", "codex"];
    const page = await r.open({ answers });
    await page.getByText("Claude Code").waitFor();
    assert.deepEqual(await page.locator(".picker-foot .agent").allTextContents(), ["✓ Claude Code", "✓ codex"]);
    const note = "Settings are not built yet — the walkthrough sets the few there are.";
    await page.getByRole("button", { name: "Settings" }).click();
    await page.getByText(note).waitFor();
    await page.getByRole("button", { name: "Settings" }).click();
    assert.equal(await page.getByText(note).count(), 0);
  });

  it("failed lists leave the picker empty", async () => {
    const page = await r.open({ answers: desktop({ recent_projects: { err: "x" }, local_agents: { err: "y" }, settings: [{ ok: desktop().settings.ok }, { err: "z" }] }) });
    await page.getByText("no agents configured for MCP").waitFor();
    assert.equal(await page.locator(".recents").count(), 0);
  });

  it("repository text stays text", async () => {
    const path = "/tmp/<img src=x onerror=window.__owned=1>/<b>bold</b>";
    const page = await r.open({ answers: desktop({ recent_projects: { ok: [{ path, at: now(), name: "<b>bold</b>" }] } }) });
    await page.getByText("<b>bold</b>", { exact: true }).waitFor();
    assert.equal(await page.locator(".recents b, .recents img").count(), 0);
    assert.equal(await page.evaluate(() => window.__owned), undefined);
  });

  it("is used from the keyboard: Tab to a recent project, Enter opens it", async () => {
    const answers = desktop({ recent_projects: { ok: [recent("/a/one", 10)] }, scan_tree: { hold: true } });
    const page = await r.open({ answers });
    await page.locator(".recent").waitFor();
    const order = [];
    for (let i = 0; i < 4; i++) {
      await page.keyboard.press("Tab");
      order.push(await page.evaluate(() => document.activeElement.getAttribute("aria-label") ?? document.activeElement.textContent));
    }
    // The header's account button comes first.
    assert.deepEqual(order, ["Log in", "Open Repository", "one/a/one", "Forget /a/one"]);
    const ring = await page.evaluate(() => {
      const s = getComputedStyle(document.activeElement);
      return [s.outlineStyle, s.outlineWidth, s.outlineOffset, s.outlineColor];
    });
    assert.deepEqual(ring, ["solid", "2px", "3px", "rgb(192, 59, 46)"]);
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Enter");
    await page.locator(".workspace").waitFor();
    assert.deepEqual((await calls(page, "remember_project")).map((c) => c.args), [{ path: "/a/one" }]);
  });

  for (const scheme of ["light", "dark"]) {
    it(`screenshots, ${scheme}`, async () => {
      const empty = await r.open({ answers: desktop(), scheme });
      await open(empty).waitFor();
      await shot(empty, `picker-empty-${scheme}`);
      const recents = [recent("/home/u/src/tool", 300, { security: 92, containment: 70, quality: 40, modularity: 85, legibility: 100 }), recent("/srv/app", 86400 * 3)];
      const listed = await r.open({ now: NOW, answers: desktop({ recent_projects: { ok: recents } }), scheme });
      await listed.locator(".recent").first().waitFor();
      await shot(listed, `picker-recents-${scheme}`);
      const failed = await r.open({ answers: desktop({ "plugin:dialog|open": { err: "the portal is not running" } }), scheme });
      await open(failed).click();
      await failed.locator(".picker-error").waitFor();
      await shot(failed, `picker-dialog-error-${scheme}`);
    });
  }
});
