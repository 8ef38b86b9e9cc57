// The report's frame against its fakes: the brand, the repository field,
// the tabs' parking, the loading texts, the caches it keeps, data shown as
// text and only over https, and its states at three widths.
import assert from "node:assert/strict";
import { after, before, beforeEach, describe, it } from "node:test";
import { shot } from "./harness.mjs";
import { dataset, repository, settled, startRig, until } from "./reportrig.mjs";

let r;
before(async () => (r = await startRig()));
after(() => r.stop());

const WIDTHS = [800, 1280, 1600];
async function shots(page, name) {
  for (const width of WIDTHS) {
    await page.setViewportSize({ width, height: 900 });
    await shot(page, `report-${name}-${width}`);
  }
}
const entries = (page) => page.evaluate(() => history.length - 1);
const shown = (page) => page.locator('[data-jeq="sidebar"] [data-category="security"]').waitFor();

describe("report frame", () => {
  beforeEach(() => r.reset());

  it("says what loads, before and after the commit is chosen", async () => {
    r.w.repos["o/r"] = repository("o/r");
    const releases = r.hold("api.github.com", /\/releases/);
    const store = r.hold("origin", /^\/store\/o\/r\/a1a1a1a1\.json/);
    const page = await r.open("/o/r/packages");
    await page.locator('[data-jeq="loading"]').waitFor();
    assert.equal(await page.locator('[data-jeq="loading"]').innerText(), "Loading o/r…");
    await shots(page, "loading");
    releases();
    await page.waitForFunction(() => document.querySelector('[data-jeq="loading"]')?.textContent === "Loading o/r at a1a1a1a1…");
    store();
  });

  it("nothing to open, with the rail's placeholder from side width", async () => {
    await r.reset({ catalog: { entries: [] } });
    const page = await r.open("/start");
    await page.locator('[data-jeq="nothing"]').waitFor();
    assert.equal(await page.locator('[data-jeq="rail-placeholder"]').count(), 1);
    await shots(page, "nothing");
  });

  it("an error box in the report's place", async () => {
    r.w.repos["o/r"] = repository("o/r");
    r.fail("api.github.com", /\/commits/, 403);
    const page = await r.open("/o/r");
    await page.locator('[data-jeq="error"]').waitFor();
    await shots(page, "error");
  });

  it("the brand opens the default in the page; a modified click follows its link", async () => {
    r.w.repos["rust-lang/cfg-if"] = repository("rust-lang/cfg-if");
    r.w.repos["o/r"] = repository("o/r");
    r.w.store["/store/o/r/a1a1a1a1.json"] = dataset("o/r");
    // The default has no stored dataset; held at its tree, the page's own
    // analysis of it cannot fail and put its error in the tabs' place.
    r.hold("api.github.com", /\/git\/trees\//);
    const page = await r.open("/o/r/a1a1a1a1/system");
    await page.locator('[data-jeq="level"]').waitFor();
    await page.locator("a.r-brand").click();
    await page.waitForFunction(() => location.pathname.startsWith("/rust-lang/cfg-if"));
    assert.equal(await page.locator('.r-tab[aria-current="page"]').getAttribute("data-level"), "L0");
    assert.equal(await entries(page), 2);
    const [popup] = await Promise.all([page.context().waitForEvent("page"), page.locator("a.r-brand").click({ modifiers: ["ControlOrMeta"] })]);
    await popup.waitForLoadState();
    assert.equal(new URL(popup.url()).pathname, "/");
  });

  // [brand, shows, link]
  const brands = [
    [{ name: "Acme", href: "https://acme.test/" }, "Acme", "https://acme.test/"],
    [{ name: "Acme", href: "javascript:alert(1)", icon: "http://acme.test/i.png" }, "Acme", null],
    [{ name: "<b>Acme</b>" }, "<b>Acme</b>", null],
  ];
  for (const [brand, name, link] of brands) {
    it(`brand ${JSON.stringify(brand)}`, async () => {
      await r.reset({ catalog: { brand, entries: [] } });
      const page = await r.open("/start");
      await page.locator('[data-jeq="nothing"]').waitFor();
      assert.equal(await page.locator(".r-brand").innerText(), name);
      assert.equal(await page.locator("a.r-brand").count(), link ? 1 : 0);
      if (link) assert.equal(await page.locator("a.r-brand").getAttribute("href"), link);
      assert.equal(await page.locator(".r-brand img").count(), 0);
      if (link) {
        await page.locator("a.r-brand").click();
        await page.waitForURL(/acme\.test|chrome-error/);
      }
    });
  }

  it("the repository field opens what it reads and returns otherwise", async () => {
    r.w.repos["o/r"] = repository("o/r", { description: "<img src=x onerror=alert(1)>" });
    r.w.repos["o/r"].meta.owner.avatar_url = "http://avatars.test/u/1";
    r.w.repos["o2/r2"] = repository("o2/r2");
    // No dataset is stored, so the page analyses each commit itself; held at
    // the tree, those analyses cannot fail and put their error in the cover's place.
    r.hold("api.github.com", /\/git\/trees\//);
    const page = await r.open("/o/r");
    const field = page.getByRole("combobox", { name: "repository" });
    await page.locator(".r-description").waitFor();
    assert.equal(await page.locator(".r-description").innerText(), "<img src=x onerror=alert(1)>");
    // A plain-http avatar is not used: the owner's picture on GitHub is.
    assert.equal(await page.locator('[data-jeq="face"] img').getAttribute("src"), "https://github.com/o.png");
    const before = await entries(page);
    for (const typed of ["o", "o/r s", "o/r"]) {
      await field.fill(typed);
      await field.press("Enter");
      assert.equal(await field.inputValue(), "o/r", typed);
    }
    await field.fill("zzz");
    await field.press("Escape");
    assert.equal(await field.inputValue(), "o/r");
    assert.equal(await entries(page), before);
    await field.fill("github.com/o2/r2/tree/main");
    await field.press("Enter");
    await page.waitForFunction(() => location.pathname.startsWith("/o2/r2"));
    assert.equal(await page.locator("h1").innerText(), "o2/r2");
    assert.equal(await entries(page), before + 1);
  });

  it("the tabs park under the header and the avatar fades under them", async () => {
    r.w.repos["o/r"] = repository("o/r", { count: 20 });
    const first = r.w.repos["o/r"].commits[0].sha.slice(0, 8);
    r.w.store[`/store/o/r/${first}.json`] = dataset("o/r", { packages: 15 });
    const page = await r.open("/o/r", { viewport: { width: 1280, height: 600 } });
    await shown(page);
    const tabs = page.locator('[data-jeq="tabs"]');
    assert.deepEqual([await tabs.getAttribute("data-parked"), await tabs.getAttribute("data-compact")], ["false", "false"]);
    assert.equal(await page.locator(".r-sky-star").count(), 12);
    const head = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--jeq-head"));
    const measured = await page.locator(".r-head").evaluate((e) => `${Math.round(e.getBoundingClientRect().height)}px`);
    assert.equal(head, measured);
    await page.evaluate(() => window.scrollTo(0, 2000));
    await page.waitForFunction(() => document.querySelector('[data-jeq="tabs"]').dataset.compact === "true");
    assert.equal(await tabs.getAttribute("data-parked"), "true");
    assert.equal(await page.locator('[data-jeq="face"]').evaluate((e) => e.style.opacity), "0");
    for (const width of WIDTHS) {
      await page.setViewportSize({ width, height: 600 });
      await page.evaluate(() => window.scrollTo(0, 2000));
      await shot(page, `report-parked-${width}`);
    }
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.waitForFunction(() => document.querySelector('[data-jeq="tabs"]').dataset.parked === "false");
  });
});

describe("report caches", () => {
  beforeEach(() => r.reset());

  it("keeps the lists and a stored dataset, and the next load asks for neither", async () => {
    r.w.repos["o/r"] = repository("o/r", { count: 20 });
    const first = r.w.repos["o/r"].commits[0].sha.slice(0, 8);
    r.w.store[`/store/o/r/${first}.json`] = dataset("o/r");
    const page = await r.open("/o/r");
    await shown(page);
    // The lists and the dataset reach their caches each on its own time.
    const kept = () => page.evaluate(async () => {
      const out = {};
      for (const name of await caches.keys()) {
        const c = await caches.open(name);
        for (const req of await c.keys()) {
          const res = await c.match(req);
          const body = await res.json();
          out[`${name} ${req.url}`] = { type: res.headers.get("content-type"), keys: Object.keys(body).sort(), items: body.items?.length };
        }
      }
      return out;
    });
    const want = {
      "jeq-meta-v1 https://jeq.invalid/meta/o/r": { type: null, keys: ["at", "items"], items: 1 },
      "jeq-timelines-v1 https://jeq.invalid/commits/o/r": { type: null, keys: ["at", "items"], items: 20 },
      "jeq-releases-v1 https://jeq.invalid/releases/o/r": { type: null, keys: ["at", "items"], items: 0 },
      [`jeq-datasets-v2 https://jeq.invalid/dataset/v0.1.22/o/r/${first}`]: { type: "application/json", keys: ["fetch", "held", "json", "ms", "readers"], items: undefined },
    };
    assert.deepEqual(await settled(kept, want), want);
    r.log.length = 0;
    await page.reload();
    await shown(page);
    // Fresh and full: no metadata or commits request; the releases list is short, so asked again.
    await until(() => r.requests("api.github.com", /\/releases/).length > 0, "the releases asked again");
    assert.deepEqual(r.requests("origin", new RegExp(`/store/o/r/${first}`)), []);
    assert.deepEqual(r.requests("api.github.com", /^\/repos\/o\/r/).map((e) => e.path), ["/repos/o/r/releases?per_page=20"]);
  });

  it("a stale list whose refresh fails is answered from the cache without a word", async () => {
    r.w.repos["o/r"] = repository("o/r", { count: 20 });
    const first = r.w.repos["o/r"].commits[0].sha.slice(0, 8);
    r.w.store[`/store/o/r/${first}.json`] = dataset("o/r");
    const page = await r.open("/o/r");
    await shown(page);
    await page.locator(".r-description").waitFor();
    // Age every entry past a minute.
    await page.evaluate(async () => {
      for (const name of ["jeq-meta-v1", "jeq-timelines-v1"]) {
        const c = await caches.open(name);
        for (const req of await c.keys()) {
          const body = await (await c.match(req)).json();
          await c.put(req, new Response(JSON.stringify({ ...body, at: body.at - 61_000 })));
        }
      }
    });
    r.fail("api.github.com", /^\/repos\/o\/r(\/commits.*)?$/, 429);
    await page.reload();
    await shown(page);
    await page.locator(".r-description").waitFor();
    // The cached description shows before the refresh is asked.
    await until(() => r.requests("api.github.com", /^\/repos\/o\/r$/).length >= 2, "the metadata asked again");
    // Its failure could say a word only once the refresh is asked.
    assert.equal(await page.locator('[data-jeq="error"]').count(), 0);
  });
});
