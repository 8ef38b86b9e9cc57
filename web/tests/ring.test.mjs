import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { score, tree } from "./fixtures.mjs";
import { desktop, rig, settled } from "./harness.mjs";

const r = rig();
before(r.start);
after(r.stop);

// The workspace with a score_tree that answers each of `scores` in turn, one
// per tree change.
async function rings(list, options = {}) {
  const answers = desktop({
    recent_projects: { ok: [{ path: "/r", at: 1, name: "r" }] },
    scan_tree: { ok: tree(["a.rs"], { root: "/r" }) },
    score_tree: list.map((s) => ({ ok: score({ scores: s }) })),
  });
  const page = await r.open({ answers, ...options });
  await page.getByRole("button", { name: /^r/ }).click();
  await page.locator(".ring").first().waitFor();
  await page.waitForFunction(() => window.__mock.listening("tree:changed") === 1);
  return page;
}

const ring = (page, category) =>
  page.locator(`.ring[data-category="${category}"]`).evaluate((e) => ({
    band: e.dataset.band,
    number: e.querySelector(".ring-number").textContent,
    offset: e.querySelector(".ring-arc").getAttribute("stroke-dashoffset"),
    dash: e.querySelector(".ring-arc").getAttribute("stroke-dasharray"),
    colour: getComputedStyle(e.querySelector(".ring-arc")).stroke,
  }));

describe("score ring", () => {
  // [score, band, number, dash offset]
  const cases = [
    [100, "pass", "100", "0.00"],
    [90, "pass", "90", "16.34"],
    [89.6, "warn", "90", "16.99"],
    [50, "warn", "50", "81.68"],
    [49.9, "fail", "50", "81.84"],
    [0, "fail", "0", "163.36"],
  ];
  it("bands on the raw score, draws the arc with a two-decimal offset", async () => {
    const scores = Object.fromEntries(cases.map(([s], i) => [`c${i}`, s]));
    const page = await rings([scores]);
    for (const [i, [, band, number, offset]] of cases.entries()) {
      const got = await ring(page, `c${i}`);
      assert.deepEqual([got.band, got.number, got.offset, got.dash], [band, number, offset, "163.4"], `case ${i}`);
    }
    const geometry = await page.locator(".ring svg").first().evaluate((svg) => [svg.getAttribute("viewBox"), ...[...svg.querySelectorAll("circle")].map((c) => c.getAttribute("r"))]);
    assert.deepEqual(geometry, ["0 0 62 62", "28", "26", "26"]);
  });

  it("colours follow the band in both themes", async () => {
    for (const [scheme, green, yellow, red] of [["light", "rgb(46, 125, 91)", "rgb(224, 167, 46)", "rgb(192, 59, 46)"], ["dark", "rgb(63, 165, 116)", "rgb(237, 190, 82)", "rgb(224, 89, 74)"]]) {
      const page = await rings([{ security: 95, quality: 60, legibility: 10 }], { scheme });
      // The arcs take their tone's colour once drawn and styled.
      const colours = async () => [(await ring(page, "security")).colour, (await ring(page, "quality")).colour, (await ring(page, "legibility")).colour];
      assert.deepEqual(await settled(colours, [green, yellow, red]), [green, yellow, red], scheme);
    }
  });

  it("does not animate on first display; a change eases over 800 ms, keyed by category", async () => {
    const page = await rings([{ security: 20 }, { security: 80 }]);
    assert.equal((await ring(page, "security")).number, "20");
    await page.evaluate(() => {
      window.__seen = [];
      const n = document.querySelector('.ring[data-category="security"] .ring-number');
      new MutationObserver(() => window.__seen.push([performance.now(), Number(n.textContent)])).observe(n, { subtree: true, characterData: true, childList: true });
      window.__from = performance.now();
      window.__mock.emit("tree:changed", { root: "/r" });
    });
    await page.waitForFunction(() => document.querySelector('.ring[data-category="security"] .ring-number').textContent === "80");
    const seen = await page.evaluate(() => window.__seen.map(([t, v]) => [t - window.__from, v]));
    // Ease-out: values climb through the middle, never overshoot, and end at 80.
    assert.ok(seen.length >= 3, JSON.stringify(seen));
    assert.ok(seen.every(([, v], i) => v >= 20 && v <= 80 && (i === 0 || v >= seen[i - 1][1])), JSON.stringify(seen));
    assert.ok(seen[seen.length - 1][0] >= 600, JSON.stringify(seen));
    assert.equal((await ring(page, "security")).band, "warn");
  });

  it("with reduced motion a change jumps to the new value", async () => {
    const page = await rings([{ security: 20 }, { security: 80 }], { reducedMotion: "reduce" });
    await page.evaluate(() => {
      window.__seen = [];
      const n = document.querySelector('.ring[data-category="security"] .ring-number');
      new MutationObserver(() => window.__seen.push(n.textContent)).observe(n, { subtree: true, characterData: true, childList: true });
      window.__mock.emit("tree:changed", { root: "/r" });
    });
    await page.waitForFunction(() => document.querySelector(".ring-number").textContent === "80");
    assert.deepEqual(await page.evaluate(() => window.__seen), ["80"]);
  });
});
