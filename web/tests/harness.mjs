// Drives the built page in Debian's chromium with the shell's bridge mocked
// at its boundary: an init script defines window.__JEQ__, records every call,
// answers from the test's table and lets the test emit events.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { dirname, extname, join, normalize, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { isDeepStrictEqual } from "node:util";
import { afterEach } from "node:test";
import { chromium } from "playwright-core";

const here = dirname(fileURLToPath(import.meta.url));
export const DIST = resolve(process.env.JEQ_WEB_DIST ?? join(here, "..", "dist"));
export const ARTIFACTS = resolve(process.env.JEQ_ARTIFACTS ?? join(here, "..", "test-artifacts"));
export const CHROMIUM = process.env.JEQ_CHROMIUM ?? "/usr/bin/chromium";

// The policy the desktop shell serves the page with.
const POLICY =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: https:; " +
  "font-src 'self'; connect-src 'self'; worker-src 'self'; object-src 'none'; base-uri 'none'; " +
  "form-action 'none'; frame-ancestors 'none'";

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".woff2": "font/woff2",
  ".svg": "image/svg+xml",
  ".json": "application/json",
};

// Serves the build (or another folder) on loopback; `extra` maps further
// paths to HTML texts.
export function serve(extra = {}, dist = DIST) {
  const server = createServer((req, res) => {
    const url = new URL(req.url, "http://localhost");
    if (url.pathname in extra) {
      res.writeHead(200, { "content-type": TYPES[".html"], "content-security-policy": POLICY });
      res.end(extra[url.pathname]);
      return;
    }
    const file = normalize(join(dist, url.pathname === "/" ? "index.html" : url.pathname));
    try {
      if (!file.startsWith(dist) || !statSync(file).isFile()) throw new Error("not found");
      res.writeHead(200, { "content-type": TYPES[extname(file)] ?? "application/octet-stream", "content-security-policy": POLICY });
      res.end(readFileSync(file));
    } catch {
      res.writeHead(404);
      res.end();
    }
  });
  return new Promise((done) =>
    server.listen(0, "127.0.0.1", () => done({ url: `http://127.0.0.1:${server.address().port}`, close: () => server.close() })),
  );
}

// Playwright gives every launch a fresh profile folder of its own; `extra`
// adds flags of a suite's own.
export function launch(extra = []) {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      ...extra,
    ],
  });
}

// The mocked bridge. `answers` maps a command to one answer or a list used in
// turn (the last repeats): {ok: value}, {err: text}, {hold: true} (settled by
// the test through __mock.settle) or {throws: text} (invoke throws at once).
function mockBridge(answers) {
  const calls = [];
  const listeners = new Map();
  const held = [];
  const channels = [];
  let nextId = 1;
  const pick = (cmd) => {
    const a = answers[cmd];
    if (Array.isArray(a)) {
      const used = calls.filter((c) => c.cmd === cmd).length - 1;
      return a[Math.min(used, a.length - 1)];
    }
    return a;
  };
  const invoke = (cmd, args) => {
    if (args?.output instanceof Channel) channels.push(args.output);
    calls.push({ cmd, args: JSON.parse(JSON.stringify(args ?? null)) });
    const a = pick(cmd);
    if (a && "throws" in a) throw new Error(a.throws);
    return new Promise((resolve, reject) => {
      const settle = (r) => ("err" in r ? reject(r.err) : resolve(r.ok));
      if (a === undefined) reject(`no answer for ${cmd}`);
      else if (a.hold) held.push({ cmd, settle });
      else setTimeout(() => settle(a), 0);
    });
  };
  const listen = async (event, handler) => {
    const id = nextId++;
    calls.push({ cmd: "plugin:event|listen", args: { event } });
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    return () => {
      if (listeners.get(event)?.delete(id)) calls.push({ cmd: "plugin:event|unlisten", args: { event } });
    };
  };
  class Channel {
    constructor(onmessage) {
      this.onmessage = onmessage ?? (() => {});
    }
  }
  const bridge = Object.freeze({ invoke, listen, Channel });
  let present = true;
  Object.defineProperty(window, "__JEQ__", { get: () => (present ? bridge : undefined), configurable: false });
  window.__mock = {
    // From now on the page finds no bridge, as in a plain browser.
    leave() {
      present = false;
    },
    calls,
    answers,
    emit(event, payload) {
      for (const h of [...(listeners.get(event)?.values() ?? [])]) h(payload);
    },
    listening: (event) => listeners.get(event)?.size ?? 0,
    // Settles the index-th held call of cmd (in the order they came).
    settle(cmd, index, result) {
      const mine = held.filter((h) => h.cmd === cmd);
      mine[index].settle(result);
    },
    heldCount: (cmd) => held.filter((h) => h.cmd === cmd).length,
    // The output channels handed over, in order; `push` speaks on one.
    channels,
    push(index, message) {
      channels[index].onmessage(message);
    },
  };
}

// `clock` installs Playwright's clock before the page loads: at a time in
// seconds, or at 0 for `true`, flowing (see pause), or "paused" (nothing
// timed happens until the test runs the clock); `locale` sets the preferred
// languages.
export async function openPage(browser, base, { path = "/", init = null, now = null, clock = null, answers = null, scheme = "light", theme = null, reducedMotion = "no-preference", viewport = { width: 1280, height: 900 }, locale = "en-US" } = {}) {
  const context = await browser.newContext({ colorScheme: scheme, reducedMotion, viewport, locale, serviceWorkers: "block" });
  if (clock !== null && clock !== false) await context.clock.install({ time: typeof clock === "number" ? clock * 1000 : 0 });
  if (clock === "paused") await context.clock.pauseAt(1000);
  // Nothing leaves loopback.
  await context.route(/^(?!http:\/\/127\.0\.0\.1[:/])/, (route) => route.abort());
  if (now !== null) await context.clock.setFixedTime(now * 1000);
  if (theme !== null) await context.addInitScript((t) => localStorage.setItem("jeq-theme", t), theme);
  if (answers !== null) await context.addInitScript(mockBridge, answers);
  if (init !== null) await context.addInitScript(init);
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  page.errors = errors;
  page.consoleErrors = [];
  page.on("console", (m) => m.type() === "error" && page.consoleErrors.push(m.text()));
  await page.goto(`${base}${path}`);
  return page;
}

// Stops the page's clock half a second on: from then its timers run only
// when the test says. A loaded machine can let the flowing clock pass that
// point before the pause arrives, so it then aims further on.
export async function pause(page) {
  for (let ahead = 500; ; ahead *= 2) {
    const at = await page.evaluate((ms) => Date.now() + ms, ahead);
    try {
      return await page.clock.pauseAt(at);
    } catch (e) {
      if (!String(e).includes("fast-forward to the past") || ahead > 60_000) throw e;
    }
  }
}

export const calls = (page, cmd) =>
  page.evaluate((c) => window.__mock.calls.filter((x) => c === undefined || x.cmd === c), cmd);

export async function shot(page, name) {
  mkdirSync(ARTIFACTS, { recursive: true });
  await page.screenshot({ path: join(ARTIFACTS, `${name}.png`), fullPage: false });
}

// Polls `test` (which may answer a promise) until it holds, for what a page
// or a fake does on its own time.
export const until = async (test, what) => {
  for (let i = 0; i < 600; i++) {
    if (await test()) return;
    await new Promise((d) => setTimeout(d, 100));
  }
  assert.fail(`waited for ${what}`);
};

// Reads `read` until it answers `want`, for state the page reaches on its own
// time; answers the last reading for the test's own assertion to judge.
export async function settled(read, want) {
  let got;
  for (let i = 0; i < 600; i++) {
    got = await read();
    if (isDeepStrictEqual(got, want)) break;
    await new Promise((d) => setTimeout(d, 100));
  }
  return got;
}

export const SIGNED_OUT_VIEW = { status: "signed_out", awaiting_browser: false, identity: null, repos: null, repos_error: null, error: null };

// The answers of an ordinary desktop: settings read, nothing recent, no account.
export function desktop(more = {}) {
  return {
    settings: { ok: { theme: "system", watch: true, only_changed: false, onboarded: true, language: "en", mcp: [], terminal_dock: "bottom" } },
    recent_projects: { ok: [] },
    local_agents: { ok: [] },
    is_repo: { ok: true },
    remember_project: { ok: [] },
    remember_score: { ok: [] },
    watch_tree: { ok: null },
    unwatch_tree: { ok: null },
    "plugin:event|listen": { ok: null },
    account_state: { ok: SIGNED_OUT_VIEW },
    account_poll: { ok: SIGNED_OUT_VIEW },
    account_cancel: { ok: SIGNED_OUT_VIEW },
    ...more,
  };
}

// Pages end with the test that opened them: one left open keeps its timers,
// animations and workers running through the rest of the suite. Wraps a
// function answering a page; call it where the suite's hooks are declared.
export function closingEachTest(open) {
  const opened = [];
  afterEach(async () => {
    for (const page of opened.splice(0)) await page.context().close();
  });
  return async (...args) => {
    const page = await open(...args);
    opened.push(page);
    return page;
  };
}

// A suite's browser and server, made once.
export function rig() {
  const r = { browser: null, server: null };
  r.start = async () => {
    r.server = await serve();
    r.browser = await launch();
  };
  r.stop = async () => {
    await r.browser?.close();
    r.server?.close();
  };
  r.open = closingEachTest((options) => openPage(r.browser, r.server.url, options));
  return r;
}

// How many lines an element's text is drawn on.
export const textLines = (locator) =>
  locator.evaluate((e) => {
    const range = document.createRange();
    range.selectNodeContents(e);
    return new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top))).size;
  });
