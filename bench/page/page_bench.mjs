// The desktop page in Debian's chromium, with the bridge mocked: first paint
// of "/" against a bare page from the same server, the time until the picker
// is drawn, a 10,000-file tree's first draw and its re-draw after a pick,
// click to text in the file view for a 10,000-line file opened first (a
// moment after the workspace drew, as a user reading the report would, and
// at once, while the editor may still be loading), a later file and the
// first again, 10 MB of shell output through the terminal's channel into
// the terminal, and a 500 MB flood paced as the native side paces it
// (JEQ_BENCH_FLOOD_MB for another size).
// Prints medians of several runs against their goals.
import { readFileSync } from "node:fs";
import { launch, openPage, serve, desktop } from "../../web/tests/harness.mjs";
import { tree } from "../../web/tests/fixtures.mjs";

const RUNS = Number(process.env.JEQ_BENCH_RUNS ?? 9);
const BARE = "<!doctype html><html lang=en><head><meta charset=utf-8><title>bare</title></head><body><p>bare</p></body></html>";

// Notes when the picker's button first reaches the screen.
function watchPicker() {
  new MutationObserver((_, seen) => {
    if (!document.querySelector(".open-repository")) return;
    seen.disconnect();
    requestAnimationFrame(() => (window.__drawn = performance.now()));
  }).observe(document, { childList: true, subtree: true });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Paint timings of one load; `picker` waits for the picker's button too.
async function load(browser, url, picker) {
  const { origin, pathname } = new URL(url);
  const page = await openPage(browser, origin, { answers: picker ? desktop() : null, path: pathname, init: picker ? watchPicker : null });
  if (picker) await page.waitForFunction(() => window.__drawn !== undefined);
  await page.waitForFunction(() => performance.getEntriesByName("first-paint").length > 0);
  const timings = await page.evaluate(async () => {
    const paint = (name) => performance.getEntriesByName(name)[0]?.startTime ?? NaN;
    return { firstPaint: paint("first-paint"), contentful: paint("first-contentful-paint"), drawn: window.__drawn ?? NaN };
  });
  await page.context().close();
  return timings;
}

function row(name, value, goal, ok) {
  console.log(`${name.padEnd(44)} ${value.padStart(12)}   goal ${goal.padEnd(12)} ${ok ? "ok" : "MISSED"}`);
}

const FILES = Number(process.env.JEQ_BENCH_FILES ?? 10000);

async function treeTimes(browser, base) {
  const answers = desktop({
    recent_projects: { ok: [{ path: "/big", at: 1, name: "big" }] },
    scan_tree: { hold: true },
    score_tree: { hold: true },
  });
  const page = await openPage(browser, base, { answers });
  await page.getByRole("button", { name: /^big/ }).click();
  await page.waitForFunction(() => window.__mock.heldCount("scan_tree") === 1);
  // The tree is made in the page, so that handing it over costs nothing.
  const first = await page.evaluate(({ files, empty }) => new Promise((done) => {
    const pad = (n) => String(n).padStart(2, "0");
    const entries = Array.from({ length: files }, (_, i) => ({
      path: `d${pad(Math.floor(i / 400))}/s${pad(Math.floor(i / 20) % 20)}/f${pad(i % 20)}.rs`,
      blob: "0".repeat(40),
      change: "same",
      bytes: 10,
    }));
    const answer = { ...empty, entries };
    const start = performance.now();
    const seen = new MutationObserver(() => {
      if (!document.querySelector(".tree-row")) return;
      seen.disconnect();
      void document.body.offsetHeight;
      const laid = performance.now() - start;
      requestAnimationFrame(() => done({ laid, frame: performance.now() - start }));
    });
    seen.observe(document.body, { childList: true, subtree: true });
    window.__mock.settle("scan_tree", 0, { ok: answer });
  }), { files: FILES, empty: tree([], { root: "/big" }) });
  // Open one folder chain, then time a pick of a file in it.
  await page.locator('.tree-row[data-path="d12"]').click();
  await page.locator('.tree-row[data-path="d12/s07"]').click();
  const pick = await page.evaluate(() => new Promise((done) => {
    const path = "d12/s07/f03.rs";
    const target = document.querySelector(`.tree-row[data-path="${path}"]`);
    const seen = new MutationObserver(() => {
      const picked = document.querySelector(".tree-picked")?.dataset.path;
      if (picked !== path) return;
      seen.disconnect();
      void document.body.offsetHeight;
      done({ laid: performance.now() - start, picked });
    });
    seen.observe(document.querySelector(".workspace"), { subtree: true, attributes: true, childList: true });
    const start = performance.now();
    target.click();
  }));
  await page.context().close();
  if (pick.picked !== "d12/s07/f03.rs") throw new Error(`the pick did not take: ${pick.picked}`);
  return { first, pick };
}

const OUTPUT = Number(process.env.JEQ_BENCH_OUTPUT_MB ?? 10) * 1e6;

// A workspace with the terminal shown and its output channel handed over.
async function terminalPage(browser, base) {
  const answers = desktop({
    recent_projects: { ok: [{ path: "/big", at: 1, name: "big" }] },
    scan_tree: { ok: tree([], { root: "/big" }) },
    score_tree: { hold: true },
    editor_settings: { ok: { wrap: "prose", prose: [], tab_size: 0 } },
    term_open: { ok: null },
    term_resize: { ok: null },
    term_usage: { ok: null },
  });
  const page = await openPage(browser, base, { answers });
  await page.getByRole("button", { name: /^big/ }).click();
  // The shortcut is the workspace's: pressed once the workspace shows.
  await page.getByText("reading the code…").first().waitFor();
  await page.keyboard.press("Control+KeyJ");
  await page.waitForFunction(() => window.__mock.channels.length === 1 && document.querySelector(".xterm-rows"));
  return page;
}

// MB/s of output messages, as the channel delivers them (4 KiB reads as byte
// lists), until the terminal has drawn the last line.
async function terminalRate(browser, base) {
  const page = await terminalPage(browser, base);
  const seconds = await page.evaluate((total) => new Promise((done) => {
    let line = "";
    for (let i = 0; line.length < 99; i++) line += String.fromCharCode(33 + (i % 90));
    const bytes = [...new TextEncoder().encode(line + "\r\n")];
    const messages = [];
    let sent = 0;
    while (sent < total) {
      const value = [];
      while (value.length < 4096) value.push(bytes[value.length % bytes.length]);
      messages.push({ kind: "data", value });
      sent += value.length;
    }
    const marker = "end-of-output-marker";
    messages.push({ kind: "data", value: [...new TextEncoder().encode(`\r\n${marker}\r\n`)] });
    const start = performance.now();
    for (const m of messages) window.__mock.push(0, m);
    const look = () => {
      if (document.querySelector(".xterm-rows").textContent.includes(marker)) done((performance.now() - start) / 1000);
      else requestAnimationFrame(look);
    };
    look();
  }), OUTPUT);
  await page.context().close();
  return OUTPUT / 1e6 / seconds;
}

const FLOOD = Number(process.env.JEQ_BENCH_FLOOD_MB ?? 500) * 1e6;
const UNACKNOWLEDGED = 1 << 20;

// The resident memory of chromium's renderers, in bytes.
async function renderers(cdp) {
  const { processInfo } = await cdp.send("SystemInfo.getProcessInfo");
  let sum = 0;
  for (const p of processInfo.filter((p) => p.type === "renderer")) {
    try {
      const kb = /VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${p.id}/status`, "utf8"));
      sum += kb ? Number(kb[1]) * 1024 : 0;
    } catch {
      // gone meanwhile
    }
  }
  return sum;
}

// `head -c 500000000 /dev/zero | tr '\0' a; echo END` as the native side
// sends it: 4 KiB reads, and no more while 1 MiB waits for the page's
// "term_ack". MB/s until END and the prompt are on the screen, and the
// growth of the renderers' memory meanwhile.
async function terminalFlood(browser, base) {
  const page = await terminalPage(browser, base);
  const cdp = await browser.newBrowserCDPSession();
  const before = await renderers(cdp);
  let most = before;
  let sampling = true;
  const sampled = (async () => {
    while (sampling) {
      most = Math.max(most, await renderers(cdp));
      await new Promise((wake) => setTimeout(wake, 250));
    }
  })();
  const result = await page.evaluate(([total, limit]) => new Promise((done) => {
    const text = (t) => [...new TextEncoder().encode(t)];
    const read = Array(4096).fill(97);
    let sent = 0;
    let acked = 0;
    let most = 0;
    let finished = false;
    const send = (value) => window.__mock.push(0, { kind: "data", value });
    // The native side: a read whenever less than the limit waits.
    const pump = () => {
      while (!finished && sent - acked < limit) {
        if (sent >= total) {
          finished = true;
          send(text("END\r\n$ "));
          break;
        }
        const value = total - sent >= read.length ? read : read.slice(0, total - sent);
        send(value);
        sent += value.length;
        most = Math.max(most, sent - acked);
      }
    };
    const calls = window.__mock.calls;
    Object.defineProperty(window.__mock.answers, "term_ack", {
      get() {
        acked += calls[calls.length - 1].args.bytes;
        setTimeout(pump, 0);
        return { ok: null };
      },
    });
    send(text("$ head -c 500000000 /dev/zero | tr '\\0' a; echo END\r\n"));
    const start = performance.now();
    pump();
    const look = () => {
      const rows = [...document.querySelectorAll(".xterm-rows > div")].map((r) => r.textContent.trimEnd());
      // END follows the last a's on their row, as on a terminal.
      const at = rows.findIndex((r) => /^a+END$/.test(r));
      if (finished && at > 0 && rows[at + 1] === "$" && /^a+$/.test(rows[at - 1])) done({ seconds: (performance.now() - start) / 1000, most });
      else requestAnimationFrame(look);
    };
    look();
  }), [FLOOD, UNACKNOWLEDGED]);
  sampling = false;
  await sampled;
  most = Math.max(most, await renderers(cdp));
  await cdp.detach();
  await page.context().close();
  return { rate: FLOOD / 1e6 / result.seconds, growth: (most - before) / 1e6, unacked: result.most };
}

const LINES = Number(process.env.JEQ_BENCH_LINES ?? 10000);
// How long the user looks at the drawn workspace before opening a file.
const PAUSE = Number(process.env.JEQ_BENCH_PAUSE_MS ?? 1000);

// From the click on a tree row until the editor draws the file's first line.
function opened({ path, first }) {
  return new Promise((done) => {
    const start = performance.now();
    const check = () => {
      const model = window.monaco?.editor.getEditors()[0]?.getModel();
      const drawn = model?.uri.path === `/${path}` && document.querySelector(".view-lines")?.textContent.includes(first);
      if (drawn) done(performance.now() - start);
      else requestAnimationFrame(check);
    };
    document.querySelector(`.tree-row[data-path="${path}"]`).click();
    requestAnimationFrame(check);
  });
}

async function fileTimes(browser, base, pause) {
  const body = Array.from({ length: LINES }, (_, i) => `fn line_${i + 1}() -> u32 { ${i + 1} }`).join("\n");
  const read = (path, text) => ({ path, text, bytes: text.length, binary: false, too_big: false, lines: text.split("\n").length });
  const answers = desktop({
    recent_projects: { ok: [{ path: "/big", at: 1, name: "big" }] },
    scan_tree: { ok: tree(["big.rs", "small.rs"], { root: "/big" }) },
    score_tree: { ok: { id: "tree:1", report: { rules: [] }, ms: 1, cached: false, rules: null } },
    editor_settings: { ok: { wrap: "prose", prose: [], tab_size: 0 } },
    read_file: { ok: read("big.rs", body) },
  });
  const page = await openPage(browser, base, { answers });
  await page.getByRole("button", { name: /^big/ }).click();
  await page.locator(".tree-row").first().waitFor();
  if (pause > 0) {
    await page.locator(".score-report").waitFor();
    await page.waitForTimeout(pause);
  }
  const first = await page.evaluate(opened, { path: "big.rs", first: "line_1()" });
  await page.evaluate((a) => (window.__mock.answers.read_file = { ok: a }), read("small.rs", "fn small() {}\n"));
  const later = await page.evaluate(opened, { path: "small.rs", first: "small()" });
  await page.evaluate((a) => (window.__mock.answers.read_file = { ok: a }), read("big.rs", body));
  const again = await page.evaluate(opened, { path: "big.rs", first: "line_1()" });
  await page.context().close();
  return { first, later, again };
}

const server = await serve({ "/bare.html": BARE });
const browser = await launch();
try {
  const bare = [];
  const page = [];
  for (let i = 0; i < RUNS; i++) {
    bare.push(await load(browser, `${server.url}/bare.html`, false));
    page.push(await load(browser, `${server.url}/`, true));
  }
  const bareFirst = median(bare.map((t) => t.firstPaint));
  const pageFirst = median(page.map((t) => t.firstPaint));
  const drawn = median(page.map((t) => t.drawn));
  const trees = [];
  for (let i = 0; i < RUNS; i++) trees.push(await treeTimes(browser, server.url));
  const firstDraw = median(trees.map((t) => t.first.laid));
  const firstFrame = median(trees.map((t) => t.first.frame));
  const redraw = median(trees.map((t) => t.pick.laid));
  const rates = [];
  for (let i = 0; i < Math.min(RUNS, 3); i++) rates.push(await terminalRate(browser, server.url));
  const rate = median(rates);
  const flood = await terminalFlood(browser, server.url);
  const files = [];
  const eager = [];
  for (let i = 0; i < RUNS; i++) {
    files.push(await fileTimes(browser, server.url, PAUSE));
    eager.push(await fileTimes(browser, server.url, 0));
  }
  const opening = (runs, which) => median(runs.map((t) => t[which]));
  console.log(`page benchmark, median of ${RUNS} runs (${process.env.JEQ_CHROMIUM ?? "/usr/bin/chromium"})`);
  row("first paint, bare page", `${bareFirst.toFixed(1)} ms`, "", true);
  row("first paint, \"/\"", `${pageFirst.toFixed(1)} ms`, "", true);
  row("first paint, \"/\" against the bare page", `${(pageFirst / bareFirst).toFixed(2)}x`, "<= 1.5x", pageFirst / bareFirst <= 1.5);
  row("picker drawn", `${drawn.toFixed(1)} ms`, "<= 500 ms", drawn <= 500);
  row(`${FILES.toLocaleString("en")}-file tree, first draw (laid out)`, `${firstDraw.toFixed(1)} ms`, "< 100 ms", firstDraw < 100);
  row(`${FILES.toLocaleString("en")}-file tree, first draw to next frame`, `${firstFrame.toFixed(1)} ms`, "", true);
  row(`${FILES.toLocaleString("en")}-file tree, re-draw after a pick`, `${redraw.toFixed(1)} ms`, "< 16 ms", redraw < 16);
  row(`${OUTPUT / 1e6} MB of output into the terminal (median of ${rates.length})`, `${rate.toFixed(1)} MB/s`, "", true);
  row(`${FLOOD / 1e6} MB flood into the terminal, paced`, `${flood.rate.toFixed(1)} MB/s`, ">= 5 MB/s", flood.rate >= 5);
  row("  renderers' memory growth meanwhile", `${flood.growth.toFixed(0)} MB`, "< 200 MB", flood.growth < 200);
  row("  most output unacknowledged", `${(flood.unacked / 2 ** 20).toFixed(2)} MiB`, "<= 1 MiB + a read", flood.unacked <= UNACKNOWLEDGED + 4096);
  const lines = `${LINES.toLocaleString("en")}-line file`;
  row(`${lines} first, ${PAUSE} ms after the draw`, `${opening(files, "first").toFixed(1)} ms`, "<= 300 ms", opening(files, "first") <= 300);
  row("a later file, click to text", `${opening(files, "later").toFixed(1)} ms`, "<= 300 ms", opening(files, "later") <= 300);
  row(`${lines}, opened again`, `${opening(files, "again").toFixed(1)} ms`, "", true);
  row(`${lines} first, at once (editor loading)`, `${opening(eager, "first").toFixed(1)} ms`, "", true);
} finally {
  await browser.close();
  server.close();
}
