import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { desktop, rig } from "./harness.mjs";

const r = rig();
before(r.start);
after(r.stop);

const ground = (page) => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
const LIGHT = "rgb(246, 242, 231)";
const DARK = "rgb(21, 22, 26)";

describe("page frame", () => {
  it("names itself and carries both faces as WOFF2 files", async () => {
    const page = await r.open({ answers: desktop() });
    await page.getByRole("button", { name: "Open Repository" }).waitFor();
    assert.equal(await page.title(), "jeq");
    assert.equal(await page.getAttribute("html", "lang"), "en");
    assert.equal(await page.getAttribute('meta[name="description"]', "content"), "A repository profile, as an application.");
    const faces = await page.evaluate(async () => {
      await document.fonts.ready;
      return [...document.fonts].filter((f) => f.status === "loaded").map((f) => `${f.family.replaceAll('"', "")} ${f.weight}`);
    });
    assert.ok(faces.includes("Roboto Slab 800"), faces.join());
    assert.ok(faces.includes("IBM Plex Mono 400"), faces.join());
    const fonts = await page.evaluate(() => performance.getEntriesByType("resource").map((e) => e.name).filter((n) => /\.(woff2?|ttf)$/.test(n)));
    assert.ok(fonts.length > 0 && fonts.every((n) => n.endsWith(".woff2")), fonts.join());
    const product = await page.locator(".product").evaluate((el) => {
      const s = getComputedStyle(el);
      return [el.textContent, s.fontSize, s.fontWeight, s.fontFamily, el.getBoundingClientRect().left];
    });
    assert.deepEqual(product.slice(0, 3), ["jeq", "26px", "800"]);
    assert.match(product[3], /Roboto Slab/);
    assert.equal(product[4], 92);
    assert.deepEqual(page.errors, []);
  });

  it("draws the rail of four bands and the grid", async () => {
    const page = await r.open({ answers: desktop() });
    await page.getByRole("button", { name: "Open Repository" }).waitFor();
    const rail = await page.locator(".rail").evaluate((el) => [el.getBoundingClientRect().width, ...[...el.children].map((b) => [b.getBoundingClientRect().width, getComputedStyle(b).backgroundColor])]);
    assert.deepEqual(rail, [24, [6, "rgb(63, 165, 116)"], [6, "rgb(224, 89, 74)"], [6, "rgb(237, 190, 82)"], [6, "rgb(162, 112, 76)"]]);
    const grid = await page.locator(".grid").evaluate((el) => [getComputedStyle(el).backgroundSize, getComputedStyle(el).opacity]);
    assert.deepEqual(grid, ["28px 28px, 28px 28px", "0.5"]);
  });

  // [stored copy, system scheme, settings theme, ground after settings, attribute, stored after]
  const themes = [
    ["dark", "light", "dark", DARK, "dark", "dark"],
    ["dark", "light", "system", LIGHT, null, null],
    ["light", "dark", "system", DARK, null, null],
    [null, "dark", "light", LIGHT, "light", "light"],
    ["sepia", "light", "system", LIGHT, null, null],
  ];
  for (const [stored, scheme, chosen, after, attribute, kept] of themes) {
    it(`theme: stored ${stored}, system ${scheme}, settings ${chosen}`, async () => {
      const answers = desktop({ settings: { hold: true } });
      const page = await r.open({ answers, theme: stored, scheme });
      // Before settings answer, only the inline copy has spoken.
      const first = stored === "light" || stored === "dark" ? stored : null;
      assert.equal(await page.getAttribute("html", "data-theme"), first);
      assert.equal(await ground(page), (first ?? scheme) === "dark" ? DARK : LIGHT);
      assert.equal(await page.locator("#root > .blank").count(), 1);
      await page.evaluate((t) => window.__mock.settle("settings", 0, { ok: { theme: t, watch: true, only_changed: false, onboarded: true, language: "en", mcp: [], terminal_dock: "bottom" } }), chosen);
      await page.getByRole("button", { name: "Open Repository" }).waitFor();
      assert.equal(await page.getAttribute("html", "data-theme"), attribute);
      assert.equal(await page.evaluate(() => localStorage.getItem("jeq-theme")), kept);
      assert.equal(await ground(page), after);
    });
  }

  it("a failing settings shows the picker and leaves the theme as the copy set it", async () => {
    const page = await r.open({ answers: desktop({ settings: { err: "settings broke" } }), theme: "dark" });
    await page.getByRole("button", { name: "Open Repository" }).waitFor();
    assert.equal(await page.getAttribute("html", "data-theme"), "dark");
    assert.equal(await page.evaluate(() => localStorage.getItem("jeq-theme")), "dark");
  });

  it("the first start (not onboarded) shows the walkthrough, with the account button", async () => {
    const answers = desktop();
    answers.settings.ok.onboarded = false;
    const page = await r.open({ answers });
    await page.getByText("step 1 of 4").waitFor();
    assert.equal(await page.locator(".account-slot .account-button").count(), 1);
  });

  it("outside the shell: the walkthrough, then a disabled button, the browser note, no list", async () => {
    const page = await r.open();
    await page.getByText("step 1 of 4").waitFor();
    for (let i = 0; i < 3; i++) await page.getByRole("button", { name: "Next" }).click();
    await page.getByRole("button", { name: "Done" }).click();
    const button = page.getByRole("button", { name: "Open Repository" });
    await button.waitFor();
    assert.equal(await button.isDisabled(), true);
    await page.getByText("Running in a browser — the folder picker needs the desktop build.").waitFor();
    assert.equal(await page.locator(".recent").count(), 0);
    await page.getByText("no agents configured for MCP").waitFor();
    assert.deepEqual(page.errors, []);
  });

  it("keeps inline scripts out: the theme script is a same-origin file", async () => {
    const page = await r.open({ answers: desktop() });
    const scripts = await page.evaluate(() => [...document.head.querySelectorAll("script")].map((s) => [s.getAttribute("src"), s.textContent.trim()]));
    assert.ok(scripts.length >= 1);
    assert.deepEqual(scripts[0], ["/theme.js", ""]);
    assert.ok(scripts.every(([src, text]) => src && text === ""));
  });
});
