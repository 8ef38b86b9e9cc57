// The page's side of an in-page analysis, against stand-in workers that the
// fake origin serves at the workers' addresses: the messages, the reader
// ports, the worker names, their end, the override and the progress shown.
import assert from "node:assert/strict";
import { after, before, beforeEach, describe, it } from "node:test";
import { shot } from "./harness.mjs";
import { dataset, repository, startRig, until } from "./reportrig.mjs";

let r;
before(async () => (r = await startRig()));
after(() => r.stop());

// A coordinator that logs its request and then posts `plan` in turn; "hold"
// waits for the test to release "/_stub/go", "throw" fails the script.
function coordinator(plan) {
  return `
const log = (what) => fetch("/_stub/log?" + new URLSearchParams({ name: self.name, what: JSON.stringify(what) }));
const plan = ${JSON.stringify(plan)};
self.onmessage = async (e) => {
  const m = e.data;
  if (m && m.type === "readers") {
    let heard = 0;
    for (const [i, p] of m.ports.entries())
      p.onmessage = async (ev) => {
        await log({ port: i, said: ev.data });
        if (++heard === m.ports.length) resume();
      };
    if (m.ports.length === 0) resume();
    return;
  }
  log({ request: m, readersKey: m && "readers" in m });
  for (const step of plan) {
    if (step === "hold") await fetch("/_stub/go");
    else if (step === "throw") setTimeout(() => { throw new Error("boom"); });
    else if (step.type === "want") { self.postMessage(step); await new Promise((go) => (resume = go)); }
    else self.postMessage(step);
  }
};
let resume = () => {};
`;
}

const READER = `self.onmessage = (e) => e.data.port.postMessage({ hello: self.name });`;

const done = (repo, more = {}) => ({ type: "done", json: JSON.stringify(dataset(repo, more)), ms: 5, fetch: 3, readers: 1, held: 1024, folding: 9, steps: { parse: 5 } });

const logged = () =>
  r.requests("origin", /^\/_stub\/log\?/).map((e) => {
    const q = new URLSearchParams(e.path.split("?")[1]);
    return { name: q.get("name"), what: JSON.parse(q.get("what")) };
  });

async function openWith(plan, path, options = {}) {
  r.w.scripts["/jeq-analysis.js"] = coordinator(plan);
  r.w.scripts["/jeq-reader.js"] = READER;
  const watch = (page) => {
    page.workerList = [];
    page.on("worker", (w) => {
      page.workerList.push(w);
      w.on("close", () => (w.closed = true));
    });
  };
  return r.open(path, { ...options, prepare: watch });
}

describe("in-page analysis", () => {
  beforeEach(() => r.reset());

  it("relays readers' ports, shows the result and ends every worker", async () => {
    r.w.repos["o/r"] = repository("o/r");
    const full = r.w.repos["o/r"].commits[0].sha;
    const page = await openWith(
      [{ type: "stage", phase: "listing", done: 0, total: 0, cached: 0 }, { type: "want", readers: 2 }, done("o/r")],
      "/o/r",
    );
    await page.locator('[data-jeq="sidebar"] [data-category="security"]').waitFor();
    await until(() => logged().filter((l) => l.what.port !== undefined).length === 2, "both readers");
    const lines = logged();
    const requests = lines.filter((l) => l.what.request);
    assert.equal(requests.length, 1);
    assert.equal(requests[0].name, "jeq-analysis");
    assert.deepEqual(requests[0].what.request, { repo: "o/r", sha: full, wasm: `${r.url}/jeq.wasm` });
    const hellos = lines.filter((l) => l.what.port !== undefined).sort((a, b) => a.what.port - b.what.port);
    assert.deepEqual(hellos.map((l) => l.what.said), [{ hello: "jeq-reader-0" }, { hello: "jeq-reader-1" }]);
    const host = () => r.requests("origin", /^\/_probe\?k=host-/).map((e) => new URLSearchParams(e.path.split("?")[1]).get("v"));
    await until(() => host().length >= 3, "each worker's host probe");
    assert.deepEqual(host(), ["called", "called 0", "called 1"]);
    await until(() => page.workerList.every((w) => w.closed), "every worker to end");
    assert.equal(await page.locator('[data-jeq="progress"]').count(), 0);
    assert.deepEqual(page.errors, []);
  });

  it("a forced reader count reaches the coordinator and outlives its address", async () => {
    r.w.repos["o/r"] = repository("o/r");
    const page = await openWith([done("o/r")], "/o/r?readers=3");
    await page.locator('[data-jeq="sidebar"] [data-category="security"]').waitFor();
    assert.equal(await page.evaluate(() => sessionStorage.getItem("jeq-readers")), "3");
    assert.equal(await page.evaluate(() => location.search), "");
    await page.evaluate(() => caches.delete("jeq-datasets-v2"));
    await page.goto(`${r.url}/o/r?readers=17`);
    await page.locator('[data-jeq="sidebar"] [data-category="security"]').waitFor();
    // Each load asks at least once, and always for 3.
    const asked = logged().filter((l) => l.what.request).map((l) => l.what.request.readers);
    assert.ok(asked.length >= 2 && asked.every((n) => n === 3), JSON.stringify(asked));
  });

  // [plan, shown text]
  const failures = [
    [[{ type: "error", message: "o/r has no Rust to analyse at a1a1a1a1." }], "o/r has no Rust to analyse at a1a1a1a1."],
    [[{ type: "done", json: JSON.stringify({ error: "the engine failed" }), ms: 1, fetch: 1, readers: 1, held: 1 }], "the engine failed"],
    [["throw"], /boom/],
  ];
  for (const [plan, shows] of failures) {
    it(`a failed analysis shows ${shows}`, async () => {
      r.w.repos["o/r"] = repository("o/r");
      const page = await openWith(plan, "/o/r");
      await page.locator('[data-jeq="error"]').waitFor();
      const text = await page.locator('[data-jeq="error"]').innerText();
      if (typeof shows === "string") assert.equal(text, shows);
      else assert.match(text, shows);
      await until(() => page.workerList.filter((w) => w.url().endsWith("/jeq-analysis.js")).every((w) => w.closed), "the coordinator to end");
    });
  }

  it("a timeline that arrives late joins the running analysis", async () => {
    r.w.repos["o/r"] = repository("o/r");
    const full = r.w.repos["o/r"].commits[1].sha;
    const short = full.slice(0, 8);
    const release = r.hold("api.github.com", /\/commits/);
    const go = r.hold("origin", /^\/_stub\/go/);
    const page = await openWith([{ type: "stage", phase: "fetching", done: 40, total: 200, cached: 12 }, "hold", done("o/r")], `/o/r/${short}`);
    await page.locator('[data-jeq="progress"]').waitFor();
    // The chain that runs again clears the progress and waits for the store;
    // only once it has joined does the progress show again.
    const storeAnswer = r.hold("origin", new RegExp(`/store/o/r/${short}\\.json`));
    release();
    await until(() => r.requests("origin", new RegExp(`/store/o/r/${short}\\.json`)).length >= 2, "the chain to run again");
    await page.locator('[data-jeq="progress"]').waitFor({ state: "detached" });
    storeAnswer();
    await page.locator('[data-jeq="progress"]').waitFor();
    go();
    await page.locator('[data-jeq="sidebar"] [data-category="security"]').waitFor();
    const requests = logged().filter((l) => l.what.request);
    assert.deepEqual(requests.map((l) => l.what.request.sha), [short]);
    assert.equal(r.requests("api.github.com", /\/git\/trees/).length, 0);
  });
});

describe("progress", () => {
  beforeEach(() => r.reset());

  const rows = (page) =>
    page.locator('[data-jeq="progress"] .r-progress-row, [data-jeq="pill"] .r-progress-row').evaluateAll((els) =>
      els.map((e) => [e.dataset.state, e.querySelector(".r-progress-detail").textContent, e.querySelector(".r-bar") ? (e.querySelector(".r-bar").dataset.share ?? "empty") : "check"]),
    );

  it("shows fetching, then analysing with its seconds, at three widths", async () => {
    r.w.repos["o/r"] = repository("o/r");
    const first = r.hold("origin", /^\/_stub\/go/);
    const plan = [
      { type: "stage", phase: "fetching", done: 40, total: 200, cached: 12 },
      "hold",
      { type: "stage", phase: "analysing", done: 0, total: 200, cached: 0 },
      "hold",
      { type: "stage", phase: "analysing", done: 0, total: 0, cached: 0, note: "scoring" },
      "hold",
      done("o/r"),
    ];
    // The page's time stands still until the test moves it, so the seconds
    // show only when it does, however long a loaded machine takes.
    const now = Date.now();
    const page = await openWith(plan, "/o/r", { reducedMotion: "no-preference", now });
    await page.locator('[data-jeq="progress"]').waitFor();
    assert.equal(await page.locator('[data-jeq="progress"] h2').innerText(), "One moment while we generate a report");
    assert.deepEqual(await rows(page), [["running", "40 of 200 · 12 cached", "0.200"], ["waiting", "", "empty"]]);
    for (const width of [800, 1280, 1600]) {
      await page.setViewportSize({ width, height: 900 });
      await shot(page, `report-fetching-${width}`);
    }
    const second = r.hold("origin", /^\/_stub\/go/);
    first();
    await page.waitForFunction(() => document.querySelector('[data-jeq="analysing"]')?.dataset.state === "running");
    assert.deepEqual(await rows(page), [["done", "200 files", "check"], ["running", "200 files", "sliding"]]);
    await page.clock.setFixedTime(now + 3500);
    await page.waitForFunction(() => / · [3-9]s$/.test(document.querySelector('[data-jeq="analysing"] .r-progress-detail').textContent), null, { timeout: 20000 });
    for (const width of [800, 1280, 1600]) {
      await page.setViewportSize({ width, height: 900 });
      await shot(page, `report-analysing-${width}`);
    }
    const third = r.hold("origin", /^\/_stub\/go/);
    second();
    await page.waitForFunction(() => document.querySelector('[data-jeq="analysing"] .r-progress-detail')?.textContent.startsWith("scoring"));
    third();
    await page.locator('[data-jeq="sidebar"] [data-category="security"]').waitFor();
    assert.equal(await page.locator('[data-jeq="progress"]').count(), 0);
  });

  it("a pill floats over a shown level while another commit is analysed", async () => {
    r.w.repos["o/r"] = repository("o/r");
    const [a, b] = r.w.repos["o/r"].commits.map((c) => c.sha.slice(0, 8));
    r.w.store[`/store/o/r/${a}.json`] = dataset("o/r");
    r.hold("origin", /^\/_stub\/go/);
    // The page's time stands still: no seconds join the count, however slow the machine.
    const page = await openWith([{ type: "stage", phase: "analysing", done: 50, total: 200, cached: 0 }, "hold"], `/o/r/${a}/system`, { now: Date.now() });
    await page.locator('[data-jeq="level"]').waitFor();
    await page.evaluate((path) => {
      history.pushState(null, "", path);
      dispatchEvent(new PopStateEvent("popstate"));
    }, `/o/r/${b}/system`);
    await page.locator('[data-jeq="pill"]').waitFor();
    assert.equal(await page.locator('[data-jeq="pill"] b').innerText(), b);
    assert.equal(await page.locator(".r-dimmable").evaluate((e) => getComputedStyle(e).opacity), "0.45");
    assert.deepEqual((await rows(page))[1], ["running", "50 of 200", "0.250"]);
    for (const width of [800, 1280, 1600]) {
      await page.setViewportSize({ width, height: 900 });
      await shot(page, `report-pill-${width}`);
    }
  });
});
