// The crate graph's layout step in Debian's chromium: a stored dataset of 200
// and of 500 crates drawn at L2 in graph mode with motion allowed, and the
// mean time of one animation frame's work while the layout runs (the force
// step and the attribute writes of every node and edge; the browser's own
// style and paint come after it and are not counted). Prints the median over
// several runs against its goal.
import { crates, storeHistory } from "../../web/tests/levelworld.mjs";
import { startRig } from "../../web/tests/reportrig.mjs";

const RUNS = Number(process.env.JEQ_BENCH_RUNS ?? 5);
const FRAMES = 120;
const SIZES = [
  [200, 8],
  [500, 16],
];

// Each crate leans on up to three earlier ones, about as dense as a large workspace.
function workspace(n) {
  return crates(
    "o/r",
    Array.from({ length: n }, (_, i) => ({
      name: `crate-${i}`,
      lines: 200 + ((i * 7919) % 20000),
      deps: [...new Set([Math.floor(i / 2), i - 3, i - 7].filter((j) => j >= 0 && j < i))].map((j) => `crate-${j}`),
    })),
  );
}

// Times every animation-frame callback from the moment the page says so.
function timeFrames() {
  const raf = window.requestAnimationFrame.bind(window);
  window.__frames = null;
  window.requestAnimationFrame = (cb) =>
    raf((t) => {
      const start = performance.now();
      cb(t);
      window.__frames?.push(performance.now() - start);
    });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const r = await startRig();
try {
  for (const [n, goal] of SIZES) {
    r.reset();
    const docs = Array(20).fill(null);
    docs[19] = workspace(n);
    const shorts = storeHistory(r, "o/r", docs);
    const edges = docs[19].packages.reduce((s, p) => s + p.deps.length, 0);
    const means = [];
    for (let run = 0; run < RUNS; run++) {
      const context = await r.browser.newContext({ viewport: { width: 1280, height: 900 }, reducedMotion: "no-preference", serviceWorkers: "block", ignoreHTTPSErrors: true });
      await context.addInitScript(timeFrames);
      const page = await r.open(`/o/r/${shorts[19]}/packages`, { context });
      await page.getByRole("button", { name: "graph" }).click();
      await page.locator('[data-jeq="graph"]').waitFor();
      await page.evaluate(() => (window.__frames = []));
      await page.waitForFunction((count) => window.__frames.length >= count, FRAMES, { timeout: 120_000 });
      const frames = await page.evaluate((count) => window.__frames.slice(0, count), FRAMES);
      means.push(frames.reduce((s, x) => s + x, 0) / frames.length);
      await context.close();
    }
    const ms = median(means);
    const label = `layout step, ${n} crates and ${edges} edges`;
    console.log(`${label.padEnd(44)} ${`${ms.toFixed(2)} ms`.padStart(12)}   goal ${`< ${goal} ms`.padEnd(12)} ${ms < goal ? "ok" : "MISSED"}`);
  }
} finally {
  await r.stop();
}
