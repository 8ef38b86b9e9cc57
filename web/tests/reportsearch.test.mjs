// The report's search dialog on the built page against its fakes: its texts
// and ARIA states, the keys that open, move and close it, the pointer and the
// address a hit leads to.
import assert from "node:assert/strict";
import { after, before, beforeEach, describe, it } from "node:test";
import { startRig } from "./reportrig.mjs";
import { HINT, active, address, field, focused, layer, openReport, rows, selected } from "./searchworld.mjs";

let r;
before(async () => (r = await startRig()));
after(() => r.stop());

describe("search dialog", () => {
  beforeEach(() => r.reset());

  it("opened by its button: the largest crates and types, its texts and ARIA states", async () => {
    const { page } = await openReport(r);
    assert.equal(await layer(page).count(), 0);
    await page.getByRole("button", { name: "Search this repository" }).click();
    await focused(page);
    assert.equal(await page.getByRole("dialog", { name: "Search this repository" }).count(), 1);
    const f = field(page);
    assert.deepEqual(
      await f.evaluate((e) => [e.placeholder, e.getAttribute("aria-controls"), e.getAttribute("aria-expanded"), e.spellcheck, e.autocomplete]),
      ["crate, file, type, function…", "jeq-hits", "true", false, "off"],
    );
    assert.equal(await page.locator("#jeq-hits").getAttribute("role"), "listbox");
    assert.equal(await page.locator(".r-find-head").textContent(), "Largest crates, most-used types");
    assert.deepEqual(await rows(page), ["crate c2", "crate c1", "crate c0", "type RingBuffer", "type ScoreRingView"]);
    assert.deepEqual([await active(page), await selected(page)], ["hit-0", ["hit-0"]]);
    const first = await page.locator("#hit-0 > span").evaluateAll((els) => els.map((e) => e.textContent));
    assert.deepEqual(first, ["crate", "c2", "1 files", "300 lines"]);
    assert.equal(await page.locator('[data-jeq="counts"]').textContent(), "3 crates · 33 files · 2 types · 2 of 900 functions");
    assert.equal(await page.locator(".r-find-keys").textContent(), "↑↓ move · ↵ open · esc close");
    assert.equal(await page.getByRole("button", { name: "Close" }).textContent(), "esc");

    // Only spaces: the same list, without its header line.
    await f.fill("   ");
    assert.deepEqual(await rows(page), ["crate c2", "crate c1", "crate c0", "type RingBuffer", "type ScoreRingView"]);
    assert.equal(await page.locator(".r-find-head").count(), 0);

    // [query, hits]
    const queries = [
      ["srv", ["type ScoreRingView"]],
      ["ring", ["type RingBuffer", "function score_ring", "type ScoreRingView"]],
      ["S R V", ["type ScoreRingView"]],
      ["rbn", ["function read_buf_now"]],
    ];
    for (const [q, want] of queries) {
      await f.fill(q);
      assert.deepEqual(await rows(page), want, q);
      assert.deepEqual([await active(page), await selected(page)], ["hit-0", ["hit-0"]], q);
    }
    await f.fill("srv");
    assert.deepEqual(await page.locator("#hit-0 > span").evaluateAll((els) => els.map((e) => e.textContent)), ["type", "ScoreRingView", "c1", "3 uses"]);

    await f.fill("zzz");
    assert.equal(await page.locator(".r-find-say").textContent(), `Nothing matches zzz.${HINT}`);
    assert.equal(await page.locator(".r-find-say b").textContent(), "zzz");
    assert.equal(await page.locator('[role="option"]').count(), 0);
    assert.equal(await active(page), null);

    await page.getByRole("button", { name: "Close" }).click();
    assert.equal(await layer(page).count(), 0);
    // Opening again starts afresh.
    await page.keyboard.press("Control+k");
    await focused(page);
    assert.equal(await f.inputValue(), "");
    assert.equal((await rows(page)).length, 5);
    assert.deepEqual(page.errors, []);
  });

  it("opened by Ctrl+K, Cmd+K and /, except that / types a slash in the repository field", async () => {
    const { page } = await openReport(r);
    // [key, where it is pressed]
    const openers = [
      ["Control+k", null],
      ["Meta+k", null],
      ["/", null],
      ["Control+k", "repository"],
    ];
    for (const [key, where] of openers) {
      if (where) await page.getByRole("combobox", { name: where }).focus();
      else await page.locator("h1").click();
      await page.keyboard.press(key);
      await focused(page);
      await page.keyboard.press("Escape");
      await layer(page).waitFor({ state: "detached" });
    }
    const repo = page.getByRole("combobox", { name: "repository" });
    await repo.focus();
    await page.keyboard.press("End");
    await page.keyboard.press("/");
    assert.equal(await repo.inputValue(), "o/r/");
    assert.equal(await layer(page).count(), 0);
  });

  it("moved by the arrows and Tab with wrapping, opened by Enter; Enter without a hit does nothing", async () => {
    const { page, short } = await openReport(r);
    await page.keyboard.press("Control+k");
    await focused(page);
    await field(page).fill("ring");
    // [key, active hit]
    const steps = [
      ["ArrowDown", "hit-1"],
      ["ArrowDown", "hit-2"],
      ["ArrowDown", "hit-0"],
      ["ArrowUp", "hit-2"],
      ["Tab", "hit-0"],
      ["Shift+Tab", "hit-2"],
      ["Shift+Tab", "hit-1"],
    ];
    for (const [key, want] of steps) {
      await page.keyboard.press(key);
      assert.deepEqual([await active(page), await selected(page)], [want, [want]], key);
    }
    await focused(page);
    // A new query starts again at the first hit.
    await page.keyboard.press("Backspace");
    assert.deepEqual(await rows(page), ["type RingBuffer", "function score_ring", "type ScoreRingView"]);
    assert.equal(await active(page), "hit-0");
    await page.keyboard.press("ArrowDown");

    await page.keyboard.press("Enter");
    await layer(page).waitFor({ state: "detached" });
    assert.equal(await address(page), `/o/r/${short}/packages/c2/files/c2/src/lib.rs/functions#score_ring`);

    const before = await page.evaluate(() => history.length);
    await page.keyboard.press("/");
    await focused(page);
    await field(page).fill("zzz");
    for (const key of ["Enter", "ArrowDown", "Tab"]) {
      await page.keyboard.press(key);
      assert.equal(await active(page), null, key);
    }
    assert.equal(await layer(page).count(), 1);
    await focused(page);
    assert.equal(await page.evaluate(() => history.length), before);
    assert.equal(await address(page), `/o/r/${short}/packages/c2/files/c2/src/lib.rs/functions#score_ring`);
  });

  it("the pointer makes a row active and opens it; a press outside the panel closes", async () => {
    const { page, short } = await openReport(r);
    await page.keyboard.press("Control+k");
    await focused(page);
    await field(page).fill("srv");
    await page.keyboard.press("Enter");
    await page.waitForFunction((s) => location.pathname + location.hash === `/o/r/${s}/packages/c1/files/c1/src/lib.rs#ScoreRingView`, short);

    await page.keyboard.press("Control+k");
    await focused(page);
    await page.locator("#hit-1").hover();
    assert.deepEqual([await active(page), await selected(page)], ["hit-1", ["hit-1"]]);
    // A press on the panel keeps the dialog and the field's focus.
    await page.locator(".r-find-foot").click();
    assert.equal(await layer(page).count(), 1);
    await focused(page);
    await page.locator("#hit-1").click();
    await layer(page).waitFor({ state: "detached" });
    // A crate clears the focus.
    assert.equal(await address(page), `/o/r/${short}/packages/c1`);

    await page.keyboard.press("Control+k");
    await focused(page);
    const box = await page.locator(".r-find").boundingBox();
    await page.mouse.click(box.x + box.width / 2, box.y + box.height + 20);
    await layer(page).waitFor({ state: "detached" });
    assert.equal(await address(page), `/o/r/${short}/packages/c1`);
  });

  it("keeps the active row in view with the least scrolling", async () => {
    const { page } = await openReport(r, { viewport: { width: 1280, height: 700 } });
    await page.keyboard.press("Control+k");
    await focused(page);
    await field(page).fill("src");
    assert.equal((await rows(page)).length, 24);
    const place = () =>
      page.evaluate(() => {
        const box = document.querySelector(".r-find-list");
        const row = document.getElementById(document.querySelector(".r-find-field").getAttribute("aria-activedescendant")).getBoundingClientRect();
        const b = box.getBoundingClientRect();
        return { scroll: Math.round(box.scrollTop), above: Math.round(row.top - b.top), below: Math.round(b.bottom - row.bottom) };
      });
    assert.equal((await place()).scroll, 0);
    await page.keyboard.press("ArrowUp");
    const last = await place();
    assert.ok(last.scroll > 0 && last.below === 0, JSON.stringify(last));
    await page.keyboard.press("ArrowUp");
    const next = await place();
    assert.equal(next.scroll, last.scroll);
    assert.ok(next.above >= 0 && next.below > 0, JSON.stringify(next));
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    const top = await place();
    assert.ok(top.scroll < last.scroll && top.above === 0, JSON.stringify(top));
  });

  it("says nothing is loaded until a dataset is, then lists it", async () => {
    const { page, release } = await openReport(r, { hold: true });
    await page.locator('[data-jeq="loading"]').waitFor();
    await page.keyboard.press("Control+k");
    await focused(page);
    assert.equal(await field(page).getAttribute("placeholder"), "nothing loaded yet");
    assert.equal(await page.locator(".r-find-say").textContent(), "Nothing is loaded yet.");
    assert.equal(await page.locator('[data-jeq="counts"]').count(), 0);
    await page.keyboard.press("Enter");
    assert.equal(await layer(page).count(), 1);
    release();
    await page.locator(".r-find-head").waitFor();
    assert.deepEqual((await rows(page)).slice(0, 1), ["crate c2"]);
    assert.equal(await field(page).getAttribute("placeholder"), "crate, file, type, function…");
  });

});
