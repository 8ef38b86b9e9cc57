// The repository report in Debian's chromium against its loopback fakes: a
// large dataset already in the browser's dataset cache, and the time from
// navigation until its cover (constellation and size line) and the level
// tabs are drawn. Prints the median of several runs against its goal.
import { dataset, repository, startRig } from "../../web/tests/reportrig.mjs";

const RUNS = Number(process.env.JEQ_BENCH_RUNS ?? 7);
const PACKAGES = Number(process.env.JEQ_BENCH_PACKAGES ?? 400);
const FILES = Number(process.env.JEQ_BENCH_FILES ?? 20000);
const GOAL_MS = 1000;

// A dataset of PACKAGES crates and FILES files, with as many types and
// notable functions as files.
function large(repo) {
  const d = dataset(repo, { packages: PACKAGES });
  d.files = Array.from({ length: FILES }, (_, i) => ({ eff: { reads_env: 1 }, id: `file:c${i % PACKAGES}/src/f${i}.rs`, lines: 120, n: 9, path: `c${i % PACKAGES}/src/f${i}.rs`, pkg: `pkg:c${i % PACKAGES}` }));
  d.types = d.files.map((f, i) => ({ fields: [["a", "u32"], ["b", "String"]], file: f.path, id: `type:T${i}`, k: "struct", lines: 12, name: `T${i}`, pkg: `c${i % PACKAGES}`, uses: 3 }));
  d.functions = d.files.map((f, i) => ({ eff: ["reads_env"], file: f.path, id: `sym:f${i}`, k: "fn", lines: 20, name: `f${i}`, p: [["x", "u32", [["u32", null, 0]]]], pkg: `c${i % PACKAGES}`, r: null }));
  d.totals = { ...d.totals, lines: FILES * 120, types: FILES, functions: FILES, notable: FILES };
  return d;
}

// Notes when the tabs first show (the page has started) and when the cover's
// constellation, its size line and the tabs are all on screen.
function watchDrawn() {
  new MutationObserver((_, seen) => {
    if (!document.querySelector('[data-jeq="tabs"]')) return;
    seen.disconnect();
    window.__started = performance.now();
  }).observe(document, { childList: true, subtree: true });
  new MutationObserver((_, seen) => {
    if (!document.querySelector(".r-sky-star") || !document.querySelector(".r-size") || !document.querySelector('[data-jeq="tabs"]')) return;
    seen.disconnect();
    requestAnimationFrame(() => (window.__drawn = performance.now()));
  }).observe(document, { childList: true, subtree: true });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const r = await startRig();
try {
  r.reset();
  r.w.repos["o/r"] = repository("o/r", { count: 20 });
  const short = r.w.repos["o/r"].commits[0].sha.slice(0, 8);
  const doc = large("o/r");
  const json = JSON.stringify(doc);
  const context = await r.browser.newContext({ viewport: { width: 1280, height: 900 }, reducedMotion: "reduce", ignoreHTTPSErrors: true });
  await context.addInitScript(watchDrawn);
  const seed = await r.open("/o/r/deadbeef", { context });
  await seed.evaluate(
    async ([key, entry]) => (await caches.open("jeq-datasets-v2")).put(key, new Response(entry, { headers: { "content-type": "application/json" } })),
    [`https://jeq.invalid/dataset/v0.1.22/o/r/${short}`, JSON.stringify({ json, ms: 1, fetch: 1, readers: 1, held: 1 })],
  );
  const times = [];
  const started = [];
  const reads = [];
  for (let i = 0; i < RUNS; i++) {
    const page = await context.newPage();
    await page.goto(`${r.url}/o/r/${short}`);
    await page.waitForFunction(() => window.__drawn !== undefined, null, { timeout: 60_000 });
    times.push(await page.evaluate(() => window.__drawn));
    started.push(await page.evaluate(() => window.__started));
    // The floor of the cached path: the same entry read and parsed alone.
    reads.push(
      await page.evaluate(async (key) => {
        const t = performance.now();
        const hit = await (await caches.open("jeq-datasets-v2")).match(key);
        JSON.parse(JSON.parse(await hit.text()).json);
        return performance.now() - t;
      }, `https://jeq.invalid/dataset/v0.1.22/o/r/${short}`),
    );
    await page.close();
  }
  const ms = median(times);
  const line = (name, value) => console.log(`${name.padEnd(44)} ${`${value.toFixed(0)} ms`.padStart(12)}`);
  console.log(`dataset of ${PACKAGES} crates, ${FILES} files: ${(json.length / 1e6).toFixed(1)} MB`);
  line("page started (tabs shown)", median(started));
  line("cache entry read and parsed alone", median(reads));
  console.log(`${"cached dataset drawn (cover, tabs)".padEnd(44)} ${`${ms.toFixed(0)} ms`.padStart(12)}   goal ${`< ${GOAL_MS} ms`.padEnd(12)} ${ms < GOAL_MS ? "ok" : "MISSED"}`);
} finally {
  await r.stop();
}
