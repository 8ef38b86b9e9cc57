// The score level against the fakes with a stored history: the score tile,
// About, Crates and Contributors, the eras and cards of the feed with their
// chips and buttons, the firing rules, the rail and every placeholder.
import assert from "node:assert/strict";
import { after, before, beforeEach, describe, it } from "node:test";
import { everyWay, history, rule, scored } from "./reporthistory.mjs";
import { startRig } from "./reportrig.mjs";

let r;
before(async () => (r = await startRig()));
after(() => r.stop());

const open = async (path, { width = 1280, reducedMotion = "reduce", colorScheme = "light" } = {}) => {
  const context = await r.browser.newContext({ viewport: { width, height: 900 }, reducedMotion, colorScheme, locale: "en-US", timezoneId: "UTC", serviceWorkers: "block", ignoreHTTPSErrors: true });
  return r.open(path, { context });
};
const texts = (page, selector) => page.locator(selector).allInnerTexts();

// Newest first: a release at the newest commit, two commits on one day, an
// unscored commit with markup in its subject, a second release further down.
const COMMITS = [
  ["a1", { subject: "Release two", date: "2026-03-05T12:30:00Z", scores: { security: 95, quality: 70, legibility: 40 }, delta: { security: -3, quality: 0, containment: 2 } }],
  ["b2", { subject: "Tidy the parser", date: "2026-03-04T18:00:00Z", author: "Bo", scores: { security: 98 }, delta: { quality: 3 } }],
  ["c3", { subject: "<img src=x onerror=window.__owned=1>", date: "2026-03-04T09:00:00Z", author: "Cy" }],
  ["d4", { subject: "", date: "2026-02-01T08:00:00Z", scores: { security: 90 } }],
  ["e5", { subject: "", date: "2026-01-01T08:00:00Z", scores: { security: 80 } }],
];
const RELEASES = [
  ["2.0.0", "a1"],
  ["release/2024 01", "d4"],
];
const RULES = [1, 5, 2, 4, 3].map((d, i) => rule(`r${i}`, { deducted: d }));
RULES.push(rule("free", { deducted: 0 }), rule("empty", { deducted: 9, findings: [], total_findings: 0 }));

function full() {
  return history(r, "o/r", COMMITS, {
    releases: RELEASES,
    meta: { stargazers_count: 1, language: "Rust", license: { spdx_id: "MIT" }, created_at: "2020-05-01T00:00:00Z" },
    datasets: {
      a1: scored("o/r", { rules: RULES, packages: 8, analysis: { ms: 8200, fetch: 1300, readers: 3, held: 40_000_000, jeq: "0.1.22" } }),
      b2: scored("o/r", { scores: { security: 98, quality: 70, legibility: 40 } }),
    },
  });
}

describe("score level", () => {
  beforeEach(() => r.reset());

  it("shows the tile, the facts, the feed by release and the firing rules", async () => {
    const h = full();
    const page = await open("/o/r");
    await page.locator('[data-jeq="sidebar"] [data-category="security"]').waitFor();
    await page.locator('[data-jeq="firing"]').first().waitFor();
    const at = h.short("a1");
    assert.equal(await page.evaluate(() => location.pathname), `/o/r/${at}`);

    // The score tile: the dataset's categories in its order, with the shown
    // commit's changes.
    assert.equal(await page.locator('[data-jeq="score"] .r-tile-title').innerText(), "Veltmark Score");
    assert.equal(await page.locator('[data-jeq="score"] .r-tile-note').innerText(), `at ${at}`);
    assert.deepEqual(await page.locator('[data-jeq="score"] .ring').evaluateAll((els) => els.map((e) => e.dataset.category)), ["security", "quality", "legibility"]);
    assert.deepEqual(await texts(page, '[data-jeq="score"] .ring-change'), ["-3 since the last scored commit", "\u00a0", "\u00a0"]);

    // About, in order, with glyphs.
    const rows = await page.locator(".r-about-row").evaluateAll((els) => els.map((e) => [e.querySelector(".r-glyph").textContent, e.querySelector(".r-about-text").textContent]));
    assert.deepEqual(rows, [
      ["ⓘ", "This page is not affiliated with the project and is generated automatically from git history."],
      ["◆", "Written in Rust"],
      ["§", "Licensed MIT"],
      ["◷", "Started May 2020 · 1 star"],
      ["≡", "8 crates · 8 files · 3,600 lines"],
      ["⟳", `Read at ${at} · analyzed in 9.5s`],
    ]);
    const link = page.locator('[data-jeq="read-at"]');
    assert.equal(await link.getAttribute("href"), `https://github.com/o/r/commit/${h.full("a1")}`);
    assert.equal(await link.getAttribute("target"), "_blank");
    assert.match(await link.getAttribute("rel"), /\bnoopener\b/);
    assert.equal(await page.locator('[data-jeq="seconds"]').getAttribute("title"), "1.3s fetching · 8.2s analysing across 3 threads · 40 MB per reader · jeq 0.1.22");

    // Crates: six of eight, largest first; Contributors.
    assert.equal(await page.locator('[data-jeq="crates"] .r-tile-note').innerText(), "8");
    assert.deepEqual(await texts(page, '[data-jeq="crates"] .r-mini-name'), ["c7", "c6", "c5", "c4", "c3", "c2"]);
    assert.equal(await page.locator('[data-jeq="contributors"] .r-tile-note').innerText(), "3 recently");
    assert.deepEqual(await texts(page, '[data-jeq="contributors"] .r-mini-face'), ["an", "bo", "cy"]);

    // Eras: the newest commit's release opens the first; a tag made safe.
    assert.deepEqual(await page.locator('[data-jeq="era"]').evaluateAll((els) => els.map((e) => [e.id, e.querySelector(".r-era-head").textContent])), [
      ["era-2.0.0", "2.0.0"],
      ["era-release-2024-01", "release/2024 01 · February 1"],
    ]);

    // Cards: [short, kind, title, date line, chips, button]
    const cards = await page.locator(".r-card[id]").evaluateAll((els) =>
      els.map((e) => [e.id, e.dataset.jeq, e.querySelector(".r-card-title").textContent, e.querySelector(".r-card-when").textContent, [...e.querySelectorAll(".r-change")].map((c) => `${c.textContent}:${c.dataset.up}`), e.querySelector(".r-read")?.textContent ?? null]),
    );
    assert.deepEqual(cards, [
      [`at-${at}`, "release", "o/r released 2.0.0", "March 5 at 12:30 PMrelease", ["Security -3 → 95:false", "containment +2:true"], null],
      [`at-${h.short("b2")}`, "commit", "Tidy the parser", `Bo · March 4 at 06:00 PM · ${h.short("b2")}`, ["Quality +3:true"], "Read the repository here →"],
      [`at-${h.short("c3")}`, "commit", "<img src=x onerror=window.__owned=1>", `Cy · March 4 at 09:00 AM · ${h.short("c3")}not scored`, [], null],
      [`at-${h.short("d4")}`, "release", "o/r released release/2024 01", "February 1 at 08:00 AMrelease", [], `Read the repository at ${h.short("d4")} →`],
      [`at-${h.short("e5")}`, "commit", `No message`, `Ann · January 1 at 08:00 AM · ${h.short("e5")}`, [], "Read the repository here →"],
    ]);
    assert.equal(await page.evaluate(() => window.__owned), undefined);
    assert.equal(await page.locator(".r-card img:not(.r-card-disc)").count(), 0);

    // Firing: three of the five deducting rules, largest first, in the first era only.
    assert.deepEqual(await page.locator('#era-2\\.0\\.0 [data-jeq="rule"]').evaluateAll((els) => els.map((e) => e.dataset.rule)), ["r1", "r3", "r4"]);
    assert.equal(await page.locator('#era-release-2024-01 [data-jeq="rule"]').count(), 0);
    assert.deepEqual(await texts(page, ".r-firing-line"), Array(3).fill(`firing at ${at} · March 5`));

    // The rail: tags, dates only on a day's first commit, the first stop active.
    const stops = await page.locator(".r-stop").evaluateAll((els) => els.map((e) => [e.getAttribute("href"), e.innerText.replace(/\n/g, "|"), e.dataset.tagged, e.getAttribute("aria-current")]));
    assert.deepEqual(stops, [
      [`#at-${at}`, "▸ 2.0.0|March 5", "true", "location"],
      [`#at-${h.short("b2")}`, `${h.short("b2")}|March 4`, "false", null],
      [`#at-${h.short("c3")}`, h.short("c3"), "false", null],
      [`#at-${h.short("d4")}`, "▸ release/2024 01|February 1", "true", null],
      [`#at-${h.short("e5")}`, `${h.short("e5")}|January 1`, "false", null],
    ]);
    await everyWay(page, "score-full");

    // At the document's end the last stop is active however far its card is.
    await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
    await page.waitForFunction(() => document.querySelector('.r-stop[aria-current="location"]')?.getAttribute("href")?.startsWith("#at-e5e5"));
    assert.deepEqual(page.errors, []);
  });

  it("the card buttons and See all move the view", async () => {
    const h = full();
    const page = await open("/o/r");
    await page.locator('[data-jeq="firing"]').first().waitFor();
    await page.locator(`#at-${h.short("b2")} .r-read`).click();
    await page.waitForFunction((p) => location.pathname === p, `/o/r/${h.short("b2")}`);
    await page.waitForFunction((s) => document.querySelector('[data-jeq="score"] .r-tile-note')?.textContent === `at ${s}`, h.short("b2"));
    // The shown commit lost its button, the release card gained one.
    assert.equal(await page.locator(`#at-${h.short("b2")} .r-read`).count(), 0);
    assert.equal(await page.locator(`#at-${h.short("a1")} .r-read`).innerText(), `Read the repository at ${h.short("a1")} →`);
    assert.deepEqual(await texts(page, '[data-jeq="score"] .ring-change'), ["\u00a0", "+3 since the last scored commit", "\u00a0"]);
    // That dataset has no deducting rules.
    assert.equal(await page.locator('[data-jeq="firing"]').count(), 0);
    await page.getByRole("button", { name: "See all" }).click();
    await page.waitForFunction(() => location.pathname.endsWith("/packages"));
  });

  it("waits with placeholders, pulsing unless motion is reduced, hidden from assistive technology", async () => {
    const h = full();
    const timeline = r.hold("origin", /^\/store\/o\/r\/index\.json/);
    const meta = r.hold("api.github.com", /^\/repos\/o\/r$/);
    const commits = r.hold("api.github.com", /\/commits/);
    const data = r.hold("origin", /^\/store\/o\/r\/a1a1a1a1\.json/);
    const page = await open(`/o/r/${h.short("a1")}`, { reducedMotion: "no-preference" });
    await page.locator('[data-jeq="ring-placeholder"]').first().waitFor();
    assert.equal(await page.locator('[data-jeq="ring-placeholder"]').count(), 5);
    // The three metadata rows and the size row stand in until they are known.
    assert.deepEqual(await page.locator(".r-about-row:has(.r-ph)").evaluateAll((els) => els.map((e) => `${e.querySelector(".r-glyph").textContent}${Math.round((100 * e.querySelector(".r-ph").offsetWidth) / e.querySelector(".r-about-text").offsetWidth)}`)), ["◆58", "§40", "◷72", "≡66"]);
    assert.equal(await page.locator('[data-jeq="rail-placeholder"]').count(), 1);
    assert.equal(await page.locator('[data-jeq="rail-placeholder"]').getAttribute("aria-hidden"), "true");
    assert.deepEqual(await page.locator('[data-jeq="rail-placeholder"] .r-ph').evaluateAll((els) => els.map((e) => `${e.offsetWidth}x${e.offsetHeight}`)), ["52x8", "68x9", "54x9", "62x9", "48x9", "58x9"]);
    const animations = () => page.locator(".r-ph").evaluateAll((els) => [...new Set(els.map((e) => getComputedStyle(e).animationName))]);
    assert.deepEqual(await animations(), ["r-pulse"]);
    assert.deepEqual(await page.locator('[data-jeq="ring-placeholder"]').evaluateAll((els) => els.map((e) => e.getAttribute("aria-hidden"))), Array(5).fill("true"));
    assert.equal(await page.locator('[data-jeq="sidebar"]').getByRole("img").count(), 0);
    await everyWay(page, "score-waiting");
    await page.emulateMedia({ reducedMotion: "reduce" });
    assert.deepEqual(await animations(), ["none"]);

    // The dataset without the history: the rings, and the history placeholder as a status.
    data();
    await page.locator('[data-jeq="sidebar"] [data-category="security"]').waitFor();
    const status = page.getByRole("status", { name: "Loading this repository's history" });
    await status.waitFor();
    assert.equal(await status.locator(".r-ph-card").count(), 3);
    assert.deepEqual(await status.locator(".r-ph-card").evaluateAll((els) => els.map((e) => e.getAttribute("aria-hidden"))), ["true", "true", "true"]);
    assert.deepEqual(await status.locator(".r-ph-card").evaluateAll((els) => els.map((e) => e.querySelectorAll(".r-card-body .r-ph").length)), [5, 4, 3]);
    assert.equal(await page.getByRole("status", { name: "Loading this repository's history" }).count(), 1);
    timeline();
    commits();
    meta();
    await page.locator('[data-jeq="era"]').first().waitFor();
    assert.equal(await page.locator('[data-jeq="history-placeholder"]').count(), 0);
    assert.equal(await page.locator('[data-jeq="rail"]').count(), 1);
  });

  it("without a history: the sentence, no rail and no placeholders; unscored: the tile says so", async () => {
    history(r, "o/r", [], { datasets: {} });
    delete r.w.store["/store/o/r/index.json"];
    r.fail("api.github.com", /\/commits/, 500);
    r.w.store["/store/o/r/abcdef12.json"] = scored("o/r", { scores: {} });
    const page = await open("/o/r/abcdef12");
    await page.locator(".r-feed-empty").waitFor();
    assert.equal(await page.locator(".r-feed-empty").innerText(), "Nothing to show yet — this repository has no history here.");
    assert.equal(await page.locator(".r-tile-empty").innerText(), "Not scored at this commit.");
    assert.equal(await page.locator('[data-jeq="rail"], [data-jeq="rail-placeholder"], [data-jeq="history-placeholder"], .r-ph').count(), 0);
    assert.equal(await page.locator('[data-jeq="read-at"]').getAttribute("href"), "https://github.com/o/r/commit/abcdef12");
    await everyWay(page, "score-no-history");
  });
});
