// The terminal dock and its usage badge on the built page, with the bridge
// mocked: the test speaks on each "term_open" output channel itself.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { score, tree } from "./fixtures.mjs";
import { calls, desktop, rig, shot } from "./harness.mjs";

const r = rig();
before(r.start);
after(r.stop);

const ROOT = "/home/u/src/tool";
const NOW = 1_750_000_000;
const EXITED = "Shell exited. Close the session to start another.";
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

const TERMINAL = {
  term_open: { ok: null },
  term_write: { ok: null },
  term_resize: { ok: null },
  term_close: { ok: null },
  term_usage: { ok: null },
  editor_settings: { ok: { wrap: "prose", prose: [], tab_size: 2 } },
  save_settings: { ok: null },
};

// A workspace on ROOT with the terminal shown and its shell opened.
async function terminal(more = {}, options = {}, beforeShow = null) {
  const answers = desktop({
    recent_projects: { ok: [{ path: ROOT, at: 1, name: "tool" }] },
    scan_tree: { ok: tree(["src/main.rs"]) },
    score_tree: { ok: score() },
    ...TERMINAL,
    ...more,
  });
  const page = await r.open({ answers, ...options });
  await page.getByRole("button", { name: /^tool/ }).click();
  await page.locator(".score-report").waitFor();
  if (beforeShow) await beforeShow(page);
  await page.keyboard.press("Control+KeyJ");
  await page.getByRole("region", { name: "Terminal" }).waitFor();
  if (!more.term_open?.hold && !more.term_open?.err) await page.waitForFunction(() => window.__mock.channels.length === 1);
  return page;
}

const count = async (page, cmd) => (await calls(page, cmd)).length;
const until = (page, cmd, n) => page.waitForFunction(([c, n]) => window.__mock.calls.filter((x) => x.cmd === c).length >= n, [cmd, n]);
const bytes = (text) => [...new TextEncoder().encode(text)];
const push = (page, message, index = 0) => page.evaluate(([i, m]) => window.__mock.push(i, m), [index, message]);
const screen = (page) => page.locator(".terminal-screen .xterm-rows").innerText();

describe("terminal dock", () => {
  it("opens one shell, writes keys as UTF-8, shows output as text, keeps it while hidden", async () => {
    const page = await terminal();
    const [open] = await calls(page, "term_open");
    const { id } = open.args;
    assert.match(id, UUID);
    assert.equal(open.args.path, ROOT);
    assert.ok(open.args.rows > 0 && open.args.cols > 0);
    assert.deepEqual((await calls(page, "editor_settings"))[0].args, { path: ROOT });
    // The focus is the terminal's once the shell is open.
    await page.waitForFunction(() => document.activeElement?.closest(".xterm") !== null);
    await page.keyboard.type("é!");
    await until(page, "term_write", 1);
    await page.waitForFunction(() => window.__mock.calls.filter((c) => c.cmd === "term_write").flatMap((c) => c.args.bytes).length === 3);
    const written = (await calls(page, "term_write")).flatMap((c) => c.args.bytes);
    assert.deepEqual(written, [0xc3, 0xa9, 0x21]);
    assert.ok((await calls(page, "term_write")).every((c) => c.args.id === id));

    // Output is terminal text, never markup.
    await push(page, { kind: "data", value: bytes("<b>bold</b> héllo\r\n") });
    await page.waitForFunction(() => document.querySelector(".xterm-rows")?.innerText.includes("héllo"));
    assert.ok((await screen(page)).includes("<b>bold</b> héllo"));
    assert.equal(await page.locator(".terminal-screen b").count(), 0);
    // The desktop's bridge hands the bytes over typed.
    await page.evaluate(() => window.__mock.push(0, { kind: "data", value: new TextEncoder().encode("typed ünï\r\n") }));
    await page.waitForFunction(() => document.querySelector(".xterm-rows")?.innerText.includes("typed ünï"));

    await page.getByRole("button", { name: "Hide terminal" }).click();
    await page.getByRole("region", { name: "Terminal", includeHidden: true }).waitFor({ state: "hidden" });
    assert.equal(await page.getByRole("region", { name: "Terminal", includeHidden: true }).isHidden(), true);
    await page.keyboard.press("Control+KeyJ");
    await page.getByRole("region", { name: "Terminal" }).waitFor();
    assert.ok((await screen(page)).includes("héllo"));
    assert.equal(await count(page, "term_open"), 1);
    await page.waitForFunction(() => document.activeElement?.closest(".xterm") !== null);

    // The colours follow the page's theme.
    const ink = () => page.evaluate(() => getComputedStyle(document.querySelector(".xterm-rows")).color);
    assert.equal(await ink(), "rgb(36, 28, 23)");
    await page.evaluate(() => document.documentElement.setAttribute("data-theme", "dark"));
    await page.waitForFunction(() => getComputedStyle(document.querySelector(".xterm-rows")).color === "rgb(242, 235, 220)");
    await page.evaluate(() => document.documentElement.removeAttribute("data-theme"));
    await page.waitForFunction(() => getComputedStyle(document.querySelector(".xterm-rows")).color === "rgb(36, 28, 23)");

    // × ends the shell; the next showing starts another with a new id.
    await page.getByRole("button", { name: "Close terminal session" }).click();
    assert.equal(await page.getByRole("region", { name: "Terminal", includeHidden: true }).count(), 0);
    await until(page, "term_close", 1);
    assert.deepEqual((await calls(page, "term_close"))[0].args, { id });
    await page.keyboard.press("Control+KeyJ");
    await until(page, "term_open", 2);
    const second = (await calls(page, "term_open"))[1].args.id;
    assert.match(second, UUID);
    assert.notEqual(second, id);
    const order = (await calls(page)).map((c) => c.cmd).filter((c) => c === "term_open" || c === "term_close");
    assert.deepEqual(order, ["term_open", "term_close", "term_open"]);
    assert.deepEqual(page.errors, []);
  });

  it("acknowledges the output the terminal has written, in steps, and nothing once closed", async () => {
    const page = await terminal({ term_ack: { ok: null } });
    const [open] = await calls(page, "term_open");
    const acked = async () => (await calls(page, "term_ack")).reduce((sum, c) => sum + c.args.bytes, 0);
    // 300 messages of 4 KiB, ending on a line the screen shows once written.
    await page.evaluate(() => {
      const line = [...new TextEncoder().encode("x".repeat(78) + "\r\n")];
      for (let i = 0; i < 300; i++) window.__mock.push(0, { kind: "data", value: Array.from({ length: 4096 }, (_, j) => line[j % 80]) });
      window.__mock.push(0, { kind: "data", value: [...new TextEncoder().encode("last-line\r\n")] });
    });
    await page.waitForFunction(() => document.querySelector(".xterm-rows")?.innerText.includes("last-line"));
    const total = 300 * 4096 + 11;
    await page.waitForFunction((least) => window.__mock.calls.filter((c) => c.cmd === "term_ack").reduce((s, c) => s + c.args.bytes, 0) >= least, total - 64 * 1024);
    const sent = await acked();
    assert.ok(sent <= total && sent > total - 64 * 1024, `${sent} of ${total}`);
    const acks = await calls(page, "term_ack");
    assert.ok(acks.every((c) => c.args.id === open.args.id && c.args.bytes >= 64 * 1024), JSON.stringify(acks.map((c) => c.args.bytes)));
    assert.ok(acks.length < 30);
    // Once closed, what still arrives is neither written nor acknowledged.
    await page.getByRole("button", { name: "Close terminal session" }).click();
    await until(page, "term_close", 1);
    await page.evaluate(() => window.__mock.push(0, { kind: "data", value: Array(128 * 1024).fill(120) }));
    await page.waitForTimeout(100);
    assert.equal(await acked(), sent);
    assert.deepEqual(page.errors, []);
  });

  it("the end of output: the exit notice, a close, and nothing after it", async () => {
    for (const scheme of ["light", "dark"]) {
      const page = await terminal({}, { scheme });
      await push(page, { kind: "data", value: bytes("$ exit\r\n") });
      await push(page, { kind: "error", value: "Input/output error <i>x</i>" });
      await push(page, { kind: "end" });
      await page.getByRole("status").filter({ hasText: EXITED }).waitFor();
      await page.getByRole("alert").filter({ hasText: "Input/output error <i>x</i>" }).waitFor();
      await until(page, "term_close", 1);
      await push(page, { kind: "data", value: bytes("late output") });
      await push(page, { kind: "error", value: "late error" });
      await page.waitForTimeout(100);
      assert.equal((await screen(page)).includes("late output"), false);
      assert.equal(await page.getByText("late error").count(), 0);
      // A closed shell takes no more keys.
      await page.locator(".terminal-screen").click();
      await page.keyboard.type("x");
      await page.waitForTimeout(100);
      assert.equal(await count(page, "term_write"), 0);
      await shot(page, `terminal-exited-${scheme}`);
    }
  });

  it("failures: an open that fails shows its text; a failing close after the end too", async () => {
    const page = await terminal({ term_open: { err: "a terminal session is already open" } });
    await page.getByRole("alert").filter({ hasText: "a terminal session is already open" }).waitFor();
    assert.equal(await count(page, "term_usage"), 0);
    const closing = await terminal({ term_close: { err: "could not stop the shell" } });
    await push(closing, { kind: "end" });
    await closing.getByRole("alert").filter({ hasText: "could not stop the shell" }).waitFor();
  });

  it("outside the shell the terminal says so and sends nothing", async () => {
    const page = await terminal();
    await page.getByRole("button", { name: "Close terminal session" }).click();
    await until(page, "term_close", 1);
    const before = await count(page);
    await page.evaluate(() => window.__mock.leave());
    await page.keyboard.press("Control+KeyJ");
    await page.getByRole("alert").filter({ hasText: "The terminal is available in the desktop app." }).waitFor();
    assert.equal(await count(page), before);
  });

  it("a burst of size changes sends one resize 100 ms after the last", async () => {
    const page = await terminal({}, { clock: NOW });
    await until(page, "term_resize", 1);
    // Whatever the first fits sent has been answered before time stops.
    await page.waitForTimeout(500);
    await page.clock.pauseAt((NOW + 3600) * 1000);
    const sent = await count(page, "term_resize");
    // The page sees each size before the clock moves 20 ms, so the fits
    // come 20 ms apart whatever the machine's load.
    await page.evaluate(() => {
      window.__sized = 0;
      new ResizeObserver(() => window.__sized++).observe(document.querySelector(".terminal-screen"));
    });
    await page.waitForFunction(() => window.__sized > 0);
    for (const width of [1100, 1200, 1000, 1150]) {
      const seen = await page.evaluate(() => window.__sized);
      await page.setViewportSize({ width, height: 900 });
      await page.waitForFunction((n) => window.__sized > n, seen);
      await page.clock.runFor(20);
    }
    await page.clock.runFor(60);
    assert.equal(await count(page, "term_resize"), sent);
    await page.clock.runFor(40);
    await until(page, "term_resize", sent + 1);
    await page.clock.runFor(500);
    assert.equal(await count(page, "term_resize"), sent + 1);
    const last = (await calls(page, "term_resize")).at(-1).args;
    assert.ok(last.rows > 0 && last.cols > 0);
  });

  it("usage is asked after the open and again 2 s after each answer, until the end", async () => {
    const page = await terminal({ term_usage: { hold: true } }, { clock: NOW });
    await until(page, "term_usage", 1);
    await page.clock.pauseAt((NOW + 3600) * 1000);
    await page.evaluate(() => window.__mock.settle("term_usage", 0, { ok: null }));
    const asked = await count(page, "term_usage");
    await page.clock.runFor(1990);
    assert.equal(await count(page, "term_usage"), asked);
    await page.clock.runFor(20);
    await until(page, "term_usage", asked + 1);
    await push(page, { kind: "end" });
    await page.getByText(EXITED).waitFor();
    await page.clock.runFor(10_000);
    assert.equal(await count(page, "term_usage"), asked + 1);
  });
});

describe("dock side and size", () => {
  const dockSettings = (side) => ({ ok: { ...desktop().settings.ok, terminal_dock: side } });
  const divider = (page) => page.getByRole("separator", { name: "Resize terminal" });
  const size = async (page) => Number(await divider(page).getAttribute("aria-valuenow"));
  // A move commits with a later frame on a loaded machine: wait for the size,
  // then compare, so that a wrong size still reads as itself.
  const sizeIs = async (page, want) => {
    await page
      .waitForFunction((w) => document.querySelector('[role="separator"][aria-label="Resize terminal"]')?.getAttribute("aria-valuenow") === String(w), want, { timeout: 10_000 })
      .catch(() => {});
    assert.equal(await size(page), want);
  };

  it("the side from the settings; moving saves it; the size stays within its limits", async () => {
    for (const scheme of ["light", "dark"]) {
      const page = await terminal({ settings: dockSettings("right") }, { scheme });
      await page.getByRole("button", { name: "Move terminal to bottom" }).waitFor();
      assert.equal(await divider(page).getAttribute("aria-orientation"), "vertical");
      assert.equal(await divider(page).getAttribute("aria-valuemin"), "240");
      await sizeIs(page, 460);
      await shot(page, `terminal-right-${scheme}`);
      // Arrows: left grows, right shrinks.
      await divider(page).focus();
      await page.keyboard.press("ArrowLeft");
      await sizeIs(page, 480);
      await page.keyboard.press("ArrowRight");
      await page.keyboard.press("ArrowRight");
      await sizeIs(page, 440);

      await page.getByRole("button", { name: "Move terminal to bottom" }).click();
      await page.getByRole("button", { name: "Move terminal to right" }).waitFor();
      await page.waitForFunction(() => window.__mock.calls.some((c) => c.cmd === "save_settings"));
      assert.equal((await calls(page, "save_settings"))[0].args.settings.terminal_dock, "bottom");
      assert.equal(await divider(page).getAttribute("aria-orientation"), "horizontal");
      await sizeIs(page, 280);
      await shot(page, `terminal-bottom-${scheme}`);
    }
  });

  it("dragging stops at the layout size minus 160 and at the minimum; arrows move 20px", async () => {
    const page = await terminal();
    const layout = await page.locator(".dock").evaluate((e) => e.clientHeight);
    // From the divider's middle to `y`, or by `dy` from it.
    const drag = async ({ y = null, dy = 0 }) => {
      const b = await divider(page).boundingBox();
      const x = b.x + b.width / 2;
      const from = b.y + b.height / 2;
      await page.mouse.move(x, from);
      await page.mouse.down();
      await page.mouse.move(x, y ?? from + dy, { steps: 4 });
      await page.mouse.up();
    };
    await drag({ dy: -100 });
    await sizeIs(page, 380);
    await drag({ y: 1 });
    await sizeIs(page, layout - 160);
    await drag({ y: 899 });
    await sizeIs(page, 140);
    await divider(page).focus();
    await page.keyboard.press("ArrowUp");
    await sizeIs(page, 160);
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    await sizeIs(page, 140);
    // A layout too small for both: the minimum wins.
    await page.setViewportSize({ width: 1280, height: 260 });
    await page.waitForFunction(() => document.querySelector(".dock").clientHeight < 300);
    await page.keyboard.press("ArrowUp");
    await sizeIs(page, 140);
  });

  it("a move while the settings are read keeps the user's side; a failed save says so", async () => {
    const hold = (page) => page.evaluate(() => (window.__mock.answers.settings = { hold: true }));
    const page = await terminal({}, {}, hold);
    await page.waitForFunction(() => window.__mock.heldCount("settings") === 1);
    await page.getByRole("button", { name: "Move terminal to right" }).click();
    await page.getByRole("button", { name: "Move terminal to bottom" }).waitFor();
    await page.evaluate((s) => window.__mock.settle("settings", 0, { ok: s }), { ...desktop().settings.ok, terminal_dock: "bottom" });
    await page.waitForFunction(() => window.__mock.heldCount("settings") === 2);
    await page.evaluate(() => window.__mock.settle("settings", 1, { err: "disk full" }));
    await page.getByRole("alert").filter({ hasText: "Could not save terminal position: disk full" }).waitFor();
    assert.equal(await page.getByRole("button", { name: "Move terminal to bottom" }).count(), 1);
    assert.deepEqual(await calls(page, "save_settings"), []);
  });

  it("a failed settings read shows its text in the dock", async () => {
    const page = await terminal({}, {}, (page) => page.evaluate(() => (window.__mock.answers.settings = { err: "settings unreadable" })));
    await page.getByRole("alert").filter({ hasText: "settings unreadable" }).waitFor();
  });
});

describe("usage badge", () => {
  const codex = {
    provider: "codex",
    source: "session",
    observed_at: NOW - 10,
    windows: [
      { label: "5-hour", used_percent: 42.25, resets_at: NOW + 3660 },
      { label: "Weekly", used_percent: 99, resets_at: NOW - 10 },
      { label: "7-day", used_percent: 130, resets_at: null },
      { label: "Monthly", used_percent: 3, resets_at: NOW + 90 },
    ],
  };
  const trigger = (page) => page.getByRole("button", { name: /plan usage/ });
  const dialog = (page) => page.getByRole("dialog", { name: /plan usage/ });

  // The clock stands still at NOW once the badge shows.
  async function badge(usage, options = {}) {
    const page = await terminal({ term_usage: { ok: usage } }, { clock: NOW - 600, ...options });
    await trigger(page).waitFor();
    await page.clock.pauseAt(NOW * 1000);
    return page;
  }

  it("the trigger, the popover's lines and where it sits", async () => {
    for (const scheme of ["light", "dark"]) {
      const page = await badge(codex, { scheme });
      assert.equal(await trigger(page).getAttribute("aria-label"), "Codex plan usage: 42.3% 5-hour");
      assert.equal(await trigger(page).getAttribute("aria-haspopup"), "dialog");
      assert.equal(await trigger(page).getAttribute("aria-expanded"), "false");
      const mask = await page.locator(".usage-logo").evaluate((e) => [getComputedStyle(e).maskImage, e.style.webkitMaskImage]);
      assert.ok(mask.every((m) => m.includes("/providers/codex.svg")), String(mask));
      // The gauge without its number: 28px, the arc at the headline's share.
      const ring = await page.locator(".usage-trigger .dring").evaluate((e) => [e.getAttribute("width"), e.querySelector(".dring-arc").getAttribute("stroke-dasharray"), e.querySelector(".dring-arc").getAttribute("stroke-dashoffset"), e.querySelectorAll("text").length]);
      assert.deepEqual(ring, ["28", "175.9", (2 * Math.PI * 28 * (1 - 0.4225)).toFixed(2), 0]);
      await shot(page, `usage-badge-${scheme}`);

      await trigger(page).hover();
      await dialog(page).waitFor();
      assert.equal(await trigger(page).getAttribute("aria-expanded"), "true");
      assert.equal(await dialog(page).getAttribute("aria-label"), "Codex plan usage");
      assert.equal(await dialog(page).locator(".usage-head").innerText(), "Codex plan usage");
      assert.equal(await dialog(page).locator(".usage-age").innerText(), "Last reading · just now");
      const windows = await dialog(page).locator(".usage-window").evaluateAll((els) =>
        els.map((e) => [...e.querySelectorAll(".usage-window-head span, .usage-reset")].map((x) => x.textContent)),
      );
      assert.deepEqual(windows, [
        ["5-hour", "42.3%", "Resets in 1h 1m"],
        ["Weekly", "—", "Reset since last reading"],
        ["7-day", "—", "Reset time unavailable"],
        ["Monthly", "3%", "Resets in 2m"],
      ]);
      const bars = await dialog(page).getByRole("progressbar").evaluateAll((els) => els.map((e) => [e.getAttribute("aria-label"), e.getAttribute("aria-valuenow")]));
      assert.deepEqual(bars, [["5-hour", "42.25"], ["Monthly", "3"]]);
      const [t, p, vw] = await page.evaluate(() => [
        document.querySelector(".usage-trigger").getBoundingClientRect().toJSON(),
        document.querySelector(".usage-popover").getBoundingClientRect().toJSON(),
        window.innerWidth,
      ]);
      assert.equal(p.width, Math.min(280, vw - 16));
      assert.ok(Math.abs(p.right - Math.min(t.right, vw - 8)) < 1, `${p.right} ${t.right}`);
      assert.ok(Math.abs(p.bottom - (t.top - 6)) < 1, `${p.bottom} ${t.top}`);
      await shot(page, `usage-popover-${scheme}`);
    }
  });

  it("opening and closing: 150 ms after leaving, pinned by a click, Escape, a press outside, focus leaving, a hidden dock", async () => {
    const page = await badge(codex);
    const open = async () => (await dialog(page).count()) === 1;

    await trigger(page).hover();
    await dialog(page).waitFor();
    await page.mouse.move(5, 5);
    await page.clock.runFor(140);
    assert.equal(await open(), true);
    await page.clock.runFor(20);
    await dialog(page).waitFor({ state: "detached" });
    // Into the popover in time keeps it.
    await trigger(page).hover();
    await dialog(page).hover();
    await page.clock.runFor(300);
    assert.equal(await open(), true);

    // A click pins it; a second click closes it.
    await trigger(page).click();
    await page.mouse.move(5, 5);
    await page.clock.runFor(500);
    assert.equal(await open(), true);
    await trigger(page).click();
    assert.equal(await open(), false);

    // Escape closes it, gives the focus to the trigger, and never reaches the shell.
    await page.locator(".terminal-screen").click();
    await trigger(page).hover();
    await dialog(page).waitFor();
    await page.evaluate(() => document.querySelector(".xterm-helper-textarea").focus());
    await page.keyboard.press("Escape");
    assert.equal(await open(), false);
    assert.equal(await page.evaluate(() => document.activeElement.classList.contains("usage-trigger")), true);
    assert.equal((await calls(page, "term_write")).some((c) => c.args.bytes.includes(27)), false);

    await trigger(page).click();
    await page.locator(".score-report").click({ position: { x: 5, y: 5 } });
    assert.equal(await open(), false);
    await trigger(page).click();
    await page.keyboard.press("Tab");
    assert.equal(await open(), false);
    await trigger(page).click();
    await page.keyboard.press("Control+KeyJ");
    await dialog(page).waitFor({ state: "detached" });
  });

  it("`now` moves on each second: a window that resets stops counting", async () => {
    const page = await badge(codex);
    await trigger(page).click();
    await dialog(page).getByText("Resets in 2m").waitFor();
    await page.clock.runFor(31_000);
    await dialog(page).getByText("Resets in 1m").waitFor();
    await dialog(page).getByText("Last reading · just now").waitFor();
    await page.clock.runFor(60_000);
    await dialog(page).getByText("Last reading · 2m ago").waitFor();
    await page.waitForFunction(() => document.querySelectorAll(".usage-popover [role=progressbar]").length === 1);
    assert.equal(await dialog(page).getByText("Reset since last reading").count(), 2);
  });

  it("unavailable readings, cached ages, and no badge once the shell exited", async () => {
    const grok = { provider: "grok", source: "unavailable", observed_at: null, windows: [] };
    const page = await badge(grok);
    assert.equal(await trigger(page).getAttribute("aria-label"), "Grok plan usage");
    assert.equal(await page.locator(".usage-trigger .dring-arc").count(), 0);
    await trigger(page).click();
    assert.equal((await dialog(page).innerText()).replace(/\s+/g, " ").trim(), "Grok plan usage Usage not available from grok.");
    await trigger(page).click();
    for (const [ago, line] of [[45, "Cached · just now"], [7200, "Cached · 2h ago"]]) {
      // Taken `ago` seconds before the next answer arrives, give or take the tick.
      await page.evaluate((ago) => {
        const usage = { provider: "claude", source: "cache", observed_at: Math.floor(Date.now() / 1000) - ago + 3, windows: [] };
        window.__mock.answers.term_usage = { ok: usage };
      }, ago);
      await page.clock.runFor(2100);
      await page.getByRole("button", { name: "Claude plan usage" }).waitFor();
      await page.getByRole("button", { name: "Claude plan usage" }).click();
      await dialog(page).getByText(line).waitFor();
      await page.getByRole("button", { name: "Claude plan usage" }).click();
    }
    await push(page, { kind: "end" });
    await page.getByText(EXITED).waitFor();
    assert.equal(await trigger(page).count(), 0);
  });
});
