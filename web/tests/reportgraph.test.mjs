// The crate graph on stored datasets: its chunk, the drawing's elements and
// attributes, what is new since an earlier stored commit, the pointer (tooltip,
// select, drag, pan, wheel), fitting, the layout settings in local storage,
// and screenshots with new nodes and the settings panel.
import assert from "node:assert/strict";
import { after, before, beforeEach, describe, it } from "node:test";
import { shot } from "./harness.mjs";
import { crateWeb, crates, storeHistory } from "./levelworld.mjs";
import { startRig } from "./reportrig.mjs";

let r;
before(async () => (r = await startRig()));
after(() => r.stop());

const CHUNK = /^\/assets\/CrateGraph-[^/]+\.js$/;
const THIRTY = "thirty-characters-crate-name-x";
const TWENTY_TWO = "twenty-two-chars-label";

// A self dependency, outside crates, a mutual pair, a repeated dependency
// and crates of four sizes.
const mixed = () =>
  crates("o/r", [
    { name: "core", lines: 1000, ext: 1, deps: ["util", "core", "serde"] },
    { name: "util", lines: 0, files: 3, deps: ["core"] },
    { name: THIRTY, lines: 500, deps: ["core", "core"], bins: ["a", "b"] },
    { name: TWENTY_TWO, lines: 250 },
  ]);

// Opens the graph of the newest commit of a stored history (`docs` oldest first).
async function openGraph(docs, options = {}) {
  const shorts = storeHistory(r, "o/r", docs);
  const at = shorts[docs.length - 1];
  const page = await r.open(`/o/r/${at}/packages`, options);
  await page.locator(".l-card, .l-crates").first().waitFor();
  await page.getByRole("button", { name: "graph" }).click();
  await page.locator('[data-jeq="graph"], .g-empty').first().waitFor();
  await page.locator(".g-box, .g-empty").first().scrollIntoViewIfNeeded();
  page.at = at;
  page.shorts = shorts;
  return page;
}
// Twenty commits: the newest carries `newest`, the ones before it `older`, nearest first.
function history(newest, ...older) {
  const docs = Array(20).fill(null);
  docs[19] = newest;
  older.forEach((doc, i) => (docs[18 - i] = doc));
  return docs;
}

const parseTranslate = (t) => {
  const m = /translate\(([-\d.e]+),([-\d.e]+)\)(?: scale\(([-\d.e]+)\))?/.exec(t);
  return { x: Number(m[1]), y: Number(m[2]), k: m[3] === undefined ? 1 : Number(m[3]) };
};

function drawing(page) {
  return page.locator('[data-jeq="graph"]').evaluate((svg) => ({
    view: svg.querySelector(":scope > g").getAttribute("transform"),
    nodes: [...svg.querySelectorAll(".g-node")].map((g) => ({
      id: g.dataset.id,
      at: g.getAttribute("transform"),
      fresh: g.dataset.new === "true",
      r: g.querySelector("circle").getAttribute("r"),
      circle: ["fill-opacity", "stroke-width"].map((a) => g.querySelector("circle").getAttribute(a)),
      label: g.querySelector("text").textContent,
      labelAt: ["y", "text-anchor", "stroke-width"].map((a) => g.querySelector("text").getAttribute(a)),
      fill: getComputedStyle(g.querySelector("circle")).fill,
    })),
    edges: [...svg.querySelectorAll(".g-edge")].map((p) => ({
      id: p.dataset.id,
      d: p.getAttribute("d"),
      fresh: p.dataset.new === "true",
      look: ["marker-end", "stroke-width", "stroke-opacity", "fill"].map((a) => p.getAttribute(a)),
    })),
  }));
}

// The centre of a node on screen.
async function centre(page, id) {
  const box = await page.locator(`.g-node[data-id="${id}"] circle`).boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

// The layout point under a client point, from the drawing's shown box and view state.
async function layoutAt(page, client) {
  return page.locator('[data-jeq="graph"]').evaluate((svg, c) => {
    const box = svg.getBoundingClientRect();
    const s = Math.min(box.width / 900, box.height / 560);
    const vx = (c.x - box.left - (box.width - 900 * s) / 2) / s;
    const vy = (c.y - box.top - (box.height - 560 * s) / 2) / s;
    const m = /translate\(([-\d.e]+),([-\d.e]+)\) scale\(([-\d.e]+)\)/.exec(svg.querySelector(":scope > g").getAttribute("transform"));
    return { x: (vx - Number(m[1])) / Number(m[3]), y: (vy - Number(m[2])) / Number(m[3]), k: Number(m[3]) };
  }, client);
}

const near = (a, b, tolerance, what) => assert.ok(Math.abs(a - b) <= tolerance, `${what}: ${a} vs ${b}`);

describe("crate graph drawing", () => {
  beforeEach(() => r.reset());

  it("loads as a chunk of its own, saying so meanwhile", async () => {
    const shorts = storeHistory(r, "o/r", history(mixed()));
    const page = await r.open(`/o/r/${shorts[19]}/packages`);
    await page.locator(".l-card").first().waitFor();
    assert.deepEqual(r.requests("origin", CHUNK), []);
    const release = r.hold("origin", CHUNK);
    await page.getByRole("button", { name: "graph" }).click();
    assert.equal(await page.locator('[data-jeq="graph-loading"]').innerText(), "drawing the graph…");
    release();
    await page.locator('[data-jeq="graph"]').waitFor();
    assert.equal(await page.locator('[data-jeq="graph-loading"]').count(), 0);
    assert.equal(r.requests("origin", CHUNK).length, 1);
  });

  it("draws one node per crate and one arrow per dependency between them", async () => {
    const page = await openGraph(history(mixed()));
    const markers = await page.locator('[data-jeq="graph"] marker').evaluateAll((ms) =>
      ms.map((m) => [m.id, ...["viewBox", "refX", "refY", "markerWidth", "markerHeight", "orient"].map((a) => m.getAttribute(a)), m.querySelector("path").getAttribute("d"), getComputedStyle(m.querySelector("path")).fill]),
    );
    assert.deepEqual(markers, [
      ["jeq-arrow", "0 0 10 10", "9", "5", "7", "7", "auto-start-reverse", "M0,0L10,5L0,10z", "rgb(138, 123, 109)"],
      ["jeq-arrow-new", "0 0 10 10", "9", "5", "7", "7", "auto-start-reverse", "M0,0L10,5L0,10z", "rgb(224, 167, 46)"],
    ]);
    const svg = page.locator('[data-jeq="graph"]');
    assert.equal(await svg.getAttribute("viewBox"), "0 0 900 560");
    assert.equal(await svg.evaluate((e) => getComputedStyle(e).touchAction), "none");
    assert.equal(await svg.evaluate((e) => e.getBoundingClientRect().height), 560);

    const d = await drawing(page);
    assert.deepEqual(
      d.nodes.map((n) => [n.id, n.r, n.label, n.fresh]),
      [
        ["pkg:core", "30", "core", false],
        ["pkg:util", "22", "util", false],
        [`pkg:${THIRTY}`, "26", "thirty-characters-cra…", false],
        [`pkg:${TWENTY_TWO}`, "24", TWENTY_TWO, false],
      ],
    );
    for (const n of d.nodes) {
      assert.deepEqual(n.circle, [null, "1.2"]);
      assert.deepEqual(n.labelAt, [String(Number(n.r) + 15), "middle", "3.5"]);
      assert.equal(n.fill, "rgb(222, 210, 189)");
    }
    // Itself and outside crates give nothing; a repeated dependency is one arrow.
    assert.deepEqual(d.edges.map((e) => [e.id, e.look, e.fresh]), [
      ["pkg:core→pkg:util", ["url(#jeq-arrow)", "1.3", "0.55", "none"], false],
      ["pkg:util→pkg:core", ["url(#jeq-arrow)", "1.3", "0.55", "none"], false],
      [`pkg:${THIRTY}→pkg:core`, ["url(#jeq-arrow)", "1.3", "0.55", "none"], false],
    ]);
    // Without an earlier commit only the totals show, counting the repeated edge.
    assert.equal(await page.locator(".g-since").count(), 0);
    assert.equal(await page.locator(".g-totals").innerText(), "4 nodes · 4 edges");

    // Each path runs from 24 outside its source to 27 short of its target;
    // the mutual pair bends to opposite sides of the line between them.
    const at = Object.fromEntries(d.nodes.map((n) => [n.id, parseTranslate(n.at)]));
    const sides = [];
    for (const e of d.edges) {
      const [from, to] = e.id.split("→");
      const [mx, my, cx, cy, ex, ey] = e.d.match(/-?[\d.]+/g).map(Number);
      near(Math.hypot(mx - at[from].x, my - at[from].y), 24, 0.2, `${e.id} start`);
      near(Math.hypot(ex - at[to].x, ey - at[to].y), 27, 0.2, `${e.id} end`);
      const a = at["pkg:core"];
      const b = at["pkg:util"];
      sides.push(Math.sign((b.x - a.x) * (cy - a.y) - (b.y - a.y) * (cx - a.x)));
    }
    assert.equal(sides[0], -sides[1]);

    // The view fits the centres' box grown by 80, never enlarged.
    const xs = Object.values(at).map((p) => p.x);
    const ys = Object.values(at).map((p) => p.y);
    const k = Math.min(900 / (Math.max(...xs) - Math.min(...xs) + 160), 560 / (Math.max(...ys) - Math.min(...ys) + 160), 1);
    const view = parseTranslate(d.view);
    near(view.k, k, 1e-3, "scale");
    near(view.x, 450 - (k * (Math.max(...xs) + Math.min(...xs))) / 2, 0.2, "x");
    near(view.y, 280 - (k * (Math.max(...ys) + Math.min(...ys))) / 2, 0.2, "y");
  });

  it("shows a node's tooltip while the pointer is over it", async () => {
    const page = await openGraph(history(mixed()));
    const tip = page.locator('[data-jeq="graph-tip"]');
    assert.equal(await tip.isHidden(), true);
    const c = await centre(page, `pkg:${THIRTY}`);
    await page.mouse.move(c.x, c.y);
    await tip.waitFor();
    assert.equal(await tip.textContent(), `${THIRTY}  <crate>\n1 files · 500 lines\nbinaries: a, b`);
    const box = await tip.boundingBox();
    near(box.x, c.x + 14, 1, "left");
    near(box.y, c.y + 14, 1, "top");
    const look = await tip.evaluate((e) => [getComputedStyle(e).maxWidth, getComputedStyle(e).whiteSpace, getComputedStyle(e).fontSize]);
    assert.deepEqual(look, ["320px", "pre-wrap", "11px"]);
    await page.mouse.move(c.x + 3, c.y + 2);
    near((await tip.boundingBox()).x, c.x + 17, 1, "follows");
    const core = await centre(page, "pkg:core");
    await page.mouse.move(core.x, core.y);
    assert.equal(await tip.textContent(), "core  <crate>\n1 files · 1,000 lines · 1 external dependency");
    const svg = await page.locator('[data-jeq="graph"]').boundingBox();
    await page.mouse.move(svg.x + 3, svg.y + 3);
    await tip.waitFor({ state: "hidden" });
  });

  it("a click without moving selects the crate", async () => {
    const page = await openGraph(history(mixed()));
    const c = await centre(page, "pkg:util");
    await page.mouse.click(c.x, c.y);
    await page.waitForFunction((at) => location.pathname === `/o/r/${at}/packages/util`, page.at);
    assert.equal(await page.locator('[data-jeq="level"]').getAttribute("data-level"), "L3");
  });

  it("a dragged node follows the pointer and is never selected", async () => {
    const page = await openGraph(history(mixed()));
    const c = await centre(page, "pkg:util");
    await page.mouse.move(c.x, c.y);
    await page.mouse.down();
    await page.mouse.move(c.x + 60, c.y + 40, { steps: 4 });
    const want = await layoutAt(page, { x: c.x + 60, y: c.y + 40 });
    await page.waitForFunction(
      (w) => {
        const m = /translate\(([-\d.]+),([-\d.]+)\)/.exec(document.querySelector('.g-node[data-id="pkg:util"]').getAttribute("transform"));
        return Math.abs(Number(m[1]) - w.x) < 0.2 && Math.abs(Number(m[2]) - w.y) < 0.2;
      },
      want,
    );
    await page.mouse.up();
    await page.waitForTimeout(300);
    assert.equal(await page.evaluate(() => location.pathname), `/o/r/${page.at}/packages`);
  });

  it("dragging the background pans the view", async () => {
    const page = await openGraph(history(mixed()));
    const before = parseTranslate((await drawing(page)).view);
    const svg = await page.locator('[data-jeq="graph"]').boundingBox();
    await page.mouse.move(svg.x + 20, svg.y + 20);
    await page.mouse.down();
    await page.mouse.move(svg.x + 70, svg.y + 50, { steps: 3 });
    await page.mouse.up();
    // The shown box is 560 high and wider than 900 at this width: one unit a pixel.
    const now = parseTranslate((await drawing(page)).view);
    near(now.x - before.x, 50, 0.2, "x");
    near(now.y - before.y, 30, 0.2, "y");
    assert.equal(now.k, before.k);
    assert.equal(await page.evaluate(() => location.pathname), `/o/r/${page.at}/packages`);
  });

  it("the wheel zooms about the pointer within 0.15 and 4, without scrolling the page", async () => {
    const page = await openGraph(history(mixed()));
    const svg = await page.locator('[data-jeq="graph"]').boundingBox();
    const p = { x: svg.x + svg.width * 0.3, y: svg.y + svg.height * 0.6 };
    await page.mouse.move(p.x, p.y);
    const before = await layoutAt(page, p);
    const scroll = await page.evaluate(() => window.scrollY);
    await page.mouse.wheel(0, 100);
    await page.waitForFunction((k) => !document.querySelector('[data-jeq="graph"] > g').getAttribute("transform").endsWith(`scale(${k})`), before.k);
    const after = await layoutAt(page, p);
    near(after.k, before.k * Math.exp(-0.15), 1e-3, "scale");
    near(after.x, before.x, 0.5, "x under the pointer");
    near(after.y, before.y, 0.5, "y under the pointer");
    assert.equal(await page.evaluate(() => window.scrollY), scroll);
    for (const [delta, limit] of [[2000, 0.15], [-2000, 4]]) {
      for (let i = 0; i < 4; i++) await page.mouse.wheel(0, delta);
      await page.waitForFunction((k) => document.querySelector('[data-jeq="graph"] > g').getAttribute("transform").endsWith(`scale(${k})`), limit);
    }
    assert.equal(await page.evaluate(() => window.scrollY), scroll);
  });

  // [what touches the view]
  const touches = [
    ["a wheel turn", async (page) => page.mouse.wheel(0, 40)],
    [
      "a press",
      async (page) => {
        await page.mouse.down();
        await page.mouse.up();
      },
    ],
  ];
  for (const [what, touch] of touches) {
    it(`after ${what} the view stops fitting while the layout moves on`, async () => {
      const page = await openGraph(history(crateWeb("o/r", 80)), { reducedMotion: "no-preference" });
      const svg = await page.locator('[data-jeq="graph"]').boundingBox();
      const p = { x: svg.x + 8, y: svg.y + svg.height - 8 };
      const fitted = (await drawing(page)).view;
      await page.waitForFunction((v) => document.querySelector('[data-jeq="graph"] > g').getAttribute("transform") !== v, fitted);
      await page.mouse.move(p.x, p.y);
      await touch(page);
      await page.waitForTimeout(150);
      const held = (await drawing(page)).view;
      const nodes = (await drawing(page)).nodes.map((n) => n.at);
      await page.waitForFunction((n) => [...document.querySelectorAll(".g-node")].some((g, i) => g.getAttribute("transform") !== n[i]), nodes);
      await page.waitForTimeout(200);
      assert.equal((await drawing(page)).view, held);
    });
  }

  it("says so when there are no crates", async () => {
    const page = await openGraph(history(crates("o/r", [])));
    assert.equal(await page.locator(".g-empty").innerText(), "No crates to draw.");
    assert.equal(await page.locator('[data-jeq="graph"], [data-jeq="graph-legend"], .g-gear').count(), 0);
  });
});

describe("what is new since an earlier commit", () => {
  beforeEach(() => r.reset());

  const before = () => crates("o/r", [{ name: "core", deps: ["util"] }, { name: "util" }]);
  // The store requests for commits other than the shown one, in order.
  const asked = (page) =>
    r
      .requests("origin", /^\/store\/o\/r\/[0-9a-f]{8}\.json/)
      .map((e) => e.path.slice(11, 19))
      .filter((c) => c !== page.at);
  const now = () => crates("o/r", [{ name: "core", deps: ["util"] }, { name: "util" }, { name: "cli", deps: ["core", "util"] }]);

  it("marks the nodes and edges the newest stored earlier commit lacks", async () => {
    // The two commits before the shown one have no stored dataset.
    const page = await openGraph(history(now(), null, null, before()));
    await page.locator(".g-since").waitFor();
    assert.deepEqual(asked(page), [18, 17, 16].map((i) => page.shorts[i]));
    assert.equal(await page.locator(".g-since").innerText(), `new for ${page.shorts[16]}\n1 node · 2 edges`);
    assert.equal(await page.locator(".g-totals").innerText(), "3 nodes · 3 edges");
    const d = await drawing(page);
    assert.deepEqual(d.nodes.map((n) => [n.id, n.fresh, n.circle]), [
      ["pkg:core", false, [null, "1.2"]],
      ["pkg:util", false, [null, "1.2"]],
      ["pkg:cli", true, ["0.3", "2.5"]],
    ]);
    assert.equal(d.nodes[2].fill, "rgb(224, 167, 46)");
    assert.deepEqual(d.edges.map((e) => [e.id, e.fresh, e.look.slice(0, 3)]), [
      ["pkg:core→pkg:util", false, ["url(#jeq-arrow)", "1.3", "0.55"]],
      ["pkg:cli→pkg:core", true, ["url(#jeq-arrow-new)", "2", "1"]],
      ["pkg:cli→pkg:util", true, ["url(#jeq-arrow-new)", "2", "1"]],
    ]);
    const c = await centre(page, "pkg:cli");
    await page.mouse.move(c.x, c.y);
    assert.equal(await page.locator('[data-jeq="graph-tip"]').textContent(), "cli  <crate>\n1 files · 100 lines\nnew at this commit");
  });

  it("with the same crates as before nothing is new", async () => {
    const page = await openGraph(history(now(), now()));
    await page.locator(".g-since").waitFor();
    assert.equal(await page.locator(".g-since").innerText(), `new for ${page.shorts[18]}\n0 nodes · 0 edges`);
    assert.equal(await page.locator('[data-jeq="graph"] [data-new]').count(), 0);
  });

  it("asks for four earlier commits at most", async () => {
    const page = await openGraph(history(now(), null, null, null, null, before()));
    for (let i = 0; i < 100 && asked(page).length < 4; i++) await page.waitForTimeout(50);
    await page.waitForTimeout(500);
    assert.deepEqual(asked(page), [18, 17, 16, 15].map((i) => page.shorts[i]));
    assert.equal(await page.locator(".g-since").count(), 0);
    assert.equal(await page.locator('[data-jeq="graph"] [data-new]').count(), 0);
  });

  it("an earlier commit arriving later rebuilds the drawing once", async () => {
    const shorts = storeHistory(r, "o/r", history(now(), before()));
    const release = r.hold("origin", new RegExp(`^/store/o/r/${shorts[18]}\\.json`));
    const page = await r.open(`/o/r/${shorts[19]}/packages`);
    await page.getByRole("button", { name: "graph" }).click();
    await page.locator('[data-jeq="graph"]').waitFor();
    await page.locator(".g-host").evaluate((host) => {
      window.__builds = 0;
      new MutationObserver((list) => (window.__builds += list.filter((m) => [...m.addedNodes].some((n) => n.nodeName === "svg")).length)).observe(host, { childList: true });
    });
    assert.equal(await page.locator('[data-jeq="graph"] [data-new]').count(), 0);
    release();
    await page.locator(".g-node[data-new]").waitFor();
    await page.waitForTimeout(300);
    assert.equal(await page.evaluate(() => window.__builds), 1);
  });
});

describe("layout settings", () => {
  beforeEach(() => r.reset());

  const values = (page) => page.locator(".g-setting").evaluateAll((rows) => rows.map((l) => [l.querySelector(".g-setting-label").textContent, l.querySelector(".g-setting-value").textContent]));
  const stored = (page) => page.evaluate(() => localStorage.getItem("jeq.graph.physics"));

  it("the gear opens the panel; a slider applies and stores, reset forgets", async () => {
    const page = await openGraph(history(mixed()));
    const gear = page.locator(".g-gear");
    assert.deepEqual([await gear.innerText(), await gear.getAttribute("title"), await gear.getAttribute("aria-expanded")], ["⚙", "Layout settings", "false"]);
    await gear.click();
    assert.equal(await gear.getAttribute("aria-expanded"), "true");
    assert.deepEqual(await values(page), [["Repulsion", "100%"], ["Link distance", "105"], ["Node padding", "10"], ["Center pull", "5%"]]);
    const ranges = await page.locator('.g-setting input[type="range"]').evaluateAll((is) => is.map((i) => [i.min, i.max, i.step, i.value]));
    assert.deepEqual(ranges, [["25", "300", "5", "100"], ["40", "300", "5", "105"], ["0", "40", "1", "10"], ["0", "12", "1", "5"]]);

    // The drawing stays the one it was; its layout moves on with the new setting.
    await page.locator(".g-node").first().evaluate((g) => (g.__kept = true));
    const positions = (await drawing(page)).nodes.map((n) => n.at);
    await page.locator('.g-setting input[data-key="linkDist"]').focus();
    for (let i = 0; i < 8; i++) await page.keyboard.press("ArrowRight");
    assert.deepEqual((await values(page))[1], ["Link distance", "145"]);
    assert.equal(await stored(page), '{"repulsion":100,"linkDist":145,"pad":10,"gravity":5}');
    await page.waitForFunction((p) => [...document.querySelectorAll(".g-node")].some((g, i) => g.getAttribute("transform") !== p[i]), positions);
    assert.equal(await page.locator(".g-node").first().evaluate((g) => g.__kept === true), true);

    await page.getByRole("button", { name: "reset" }).click();
    assert.deepEqual((await values(page))[1], ["Link distance", "105"]);
    assert.equal(await stored(page), null);
    await gear.click();
    assert.equal(await page.locator('[data-jeq="graph-settings"]').count(), 0);
    assert.equal(await gear.getAttribute("aria-expanded"), "false");
  });

  // [stored text, the values shown]
  const records = [
    ['{"repulsion":200}', ["200%", "105", "10", "5%"]],
    ['{"repulsion":"200","pad":99,"gravity":-3}', ["100%", "105", "40", "0%"]],
    ['{"linkDist":1e999,"pad":null}', ["100%", "105", "10", "5%"]],
    ["not json", ["100%", "105", "10", "5%"]],
  ];
  for (const [text, want] of records) {
    it(`a stored record ${text}`, async () => {
      const page = await openGraph(history(mixed()));
      await page.evaluate((t) => localStorage.setItem("jeq.graph.physics", t), text);
      await page.reload();
      await page.getByRole("button", { name: "graph" }).click();
      await page.locator(".g-gear").click();
      assert.deepEqual((await values(page)).map((v) => v[1]), want);
      assert.deepEqual(page.errors, []);
    });
  }

  it("storage that refuses to keep the settings leaves them in force, unsaved", async () => {
    const context = await r.browser.newContext({ viewport: { width: 1280, height: 900 }, reducedMotion: "reduce", serviceWorkers: "block", ignoreHTTPSErrors: true });
    await context.addInitScript(() => {
      Storage.prototype.setItem = () => {
        throw new Error("quota");
      };
    });
    const page = await openGraph(history(mixed()), { context });
    await page.locator(".g-gear").click();
    await page.locator('.g-setting input[data-key="pad"]').focus();
    await page.keyboard.press("ArrowRight");
    assert.deepEqual((await values(page))[2], ["Node padding", "11"]);
    assert.equal(await stored(page), null);
    assert.deepEqual(page.errors, []);
    await context.close();
  });
});

describe("graph screenshots", () => {
  beforeEach(() => r.reset());

  const before = () => crateWeb("o/r", 9);
  const now = () => {
    const d = crateWeb("o/r", 12);
    d.packages[11].deps.push("crate-1");
    return d;
  };
  for (const motion of ["reduce", "no-preference"]) {
    it(`new nodes and the settings panel, motion ${motion}`, async () => {
      const page = await openGraph(history(now(), before()), { reducedMotion: motion });
      await page.locator(".g-since").waitFor();
      await page.locator(".g-gear").click();
      // Until the layout has settled.
      let last = "";
      for (let i = 0; i < 80; i++) {
        const at = JSON.stringify((await drawing(page)).nodes.map((n) => n.at));
        if (at === last) break;
        last = at;
        await page.waitForTimeout(250);
      }
      for (const scheme of ["light", "dark"]) {
        await page.emulateMedia({ colorScheme: scheme });
        for (const width of [800, 1280, 1600]) {
          await page.setViewportSize({ width, height: 900 });
          await page.locator(".g-box").scrollIntoViewIfNeeded();
          await shot(page, `report-graph-${width}-${scheme}${motion === "reduce" ? "-still" : ""}`);
        }
      }
    });
  }
});
