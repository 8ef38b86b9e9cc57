// The report page against its fakes: the catalog, the address it writes,
// the probe, the sources it asks and the failures it shows.
import assert from "node:assert/strict";
import { after, before, beforeEach, describe, it } from "node:test";
import { SAMPLE, dataset, repository, sha40, startRig, until } from "./reportrig.mjs";

let r;
before(async () => (r = await startRig()));
after(() => r.stop());

const text = (page, name) => page.locator(`[data-jeq="${name}"]`).innerText();
// Entries of the tab's history since the page opened (the blank page first).
const entries = (page) => page.evaluate(() => history.length - 1);
const address = (page) => page.evaluate(() => location.pathname + location.hash);

describe("opening the report", () => {
  beforeEach(() => r.reset());

  it("opens the catalog's default without a history entry and probes its environment", async () => {
    r.w.repos[SAMPLE] = repository(SAMPLE, { count: 3 });
    // No dataset is stored, so the page analyses the commit itself; held at
    // its tree, that analysis cannot fail and put its error in the cover's place.
    r.hold("api.github.com", /\/git\/trees\//);
    const page = await r.open("/start");
    await page.locator('[data-jeq="face"]').waitFor();
    // The releases name no commit, so the newest commit is chosen.
    const newest = r.w.repos[SAMPLE].commits[0].sha.slice(0, 8);
    await page.waitForFunction((p) => location.pathname === p, `/${SAMPLE}/${newest}`);
    const head = r.requests("api.github.com", /\/commits/)[0];
    assert.equal(await entries(page), 1);
    assert.equal(await page.locator("h1").innerText(), SAMPLE);
    assert.ok(head, "the timeline came from GitHub");
    // The probes answer on their own time, the wasm one last on a loaded machine.
    await page.waitForFunction(() => ["github=", "store=", "wasm-compile="].every((k) => document.title.includes(k)));
    const title = await page.title();
    assert.match(title, new RegExp(`^origin=${r.url.replace(/[.]/g, "\\.")} · path=/start · `));
    const probe = await text(page, "stage-one-probe");
    assert.match(probe, /^origin: http:\/\/127\.0\.0\.1:\d+\npath: \/start\nworker: constructed Worker/);
    assert.match(probe, /\ngithub: http 200 type=application\/json; charset=utf-8/);
    assert.match(probe, /\nstore: http 200 type=text\/html; charset=utf-8 body=<!doctype html> <html lang="en"> <head>/);
    const probes = () => r.requests("origin", /^\/_probe\?/).map((e) => new URLSearchParams(e.path.split("?")[1]).get("k"));
    await until(() => ["origin", "path", "worker", "store", "github", "wasm"].every((k) => probes().includes(k)), "every probe sent");
    // One store base, asked with one slash, and the proxy probed once.
    assert.deepEqual(r.requests("origin", /^\/store\//).map((e) => e.path).slice(0, 1), [`/store/${SAMPLE}/index.json?v=v0.1.22`]);
    await until(() => r.log.filter((e) => e.method === "OPTIONS" && e.path === "/gh/" && e.host === "origin").length >= 1, "the proxy probed");
    assert.equal(r.log.filter((e) => e.path.includes("//")).length, 0);
    assert.deepEqual(page.errors, []);
  });

  it("GitHub is asked with only the Accept header and no credentials", async () => {
    r.w.repos["o/r"] = repository("o/r");
    // Held at its tree, the page's own analysis keeps the tabs in place.
    r.hold("api.github.com", /\/git\/trees\//);
    const page = await r.open("/o/r");
    await page.waitForFunction(() => /\/o\/r\/[0-9a-f]{8}$/.test(location.pathname));
    // The metadata is asked beside the commits and may come after the address.
    await until(() => r.requests("api.github.com", /^\/repos\/o\/r$/).length > 0 && r.requests("api.github.com").length >= 3, "the metadata, commits and releases asked");
    const api = r.requests("api.github.com");
    assert.ok(api.length >= 3, JSON.stringify(api));
    for (const e of api) {
      assert.equal(e.accept, "application/vnd.github+json", e.path);
      assert.equal(e.cookie, null);
      assert.equal(e.authorization, null);
    }
    const paths = api.map((e) => e.path).sort();
    assert.ok(paths.includes("/repos/o/r"));
    assert.ok(paths.includes("/repos/o/r/commits?per_page=20"));
    assert.ok(paths.includes("/repos/o/r/releases?per_page=20"));
  });

  // [catalog, address after loading, shows]
  const catalogs = [
    ["no default key: the first entry", { entries: [{ repo: "o/r" }, 7, { repo: 3 }] }, "/o/r", "face"],
    ["default null: nothing, whatever the entries", { default: null, entries: [{ repo: "o/r" }] }, "/start", "nothing"],
    ["a default that is not text: nothing", { default: 42, entries: [{ repo: "o/r" }] }, "/start", "nothing"],
    ["no catalog at all", null, "/start", "nothing"],
  ];
  for (const [name, catalog, path, shows] of catalogs) {
    it(`catalog: ${name}`, async () => {
      await r.reset({ catalog });
      r.w.repos["o/r"] = repository("o/r");
      // Held at its tree, the page's own analysis cannot fail and take the face's place.
      r.hold("api.github.com", /\/git\/trees\//);
      const page = await r.open("/start");
      await page.locator(`[data-jeq="${shows}"]`).waitFor();
      if (path !== "/start") await page.waitForFunction((p) => location.pathname.startsWith(p), path);
      else assert.equal(await address(page), "/start");
      if (shows === "nothing") {
        assert.equal(
          await text(page, "nothing"),
          "Nothing to open. This deployment lists no repository, so name one in the address — /{owner}/{repo}.",
        );
        assert.equal(await page.locator(".r-product").innerText(), "jeq");
      }
      const suggestions = await page.locator("#jeq-repos option").evaluateAll((os) => os.map((o) => o.value));
      assert.deepEqual(suggestions, catalog?.entries ? ["o/r"] : []);
    });
  }

  it("without a catalog the origin's /data is the first store, then the page's", async () => {
    await r.reset({ catalog: null });
    r.w.repos["o/r"] = repository("o/r");
    const page = await r.open("/o/r");
    await page.waitForFunction(() => /\/o\/r\/[0-9a-f]{8}$/.test(location.pathname));
    const stores = r.requests("origin", /\/o\/r\/index\.json\?v=/).map((e) => e.path);
    assert.deepEqual(stores.slice(0, 2), ["/data/o/r/index.json?v=v0.1.22", "/store/o/r/index.json?v=v0.1.22"]);
  });

  it("the address is rewritten into its one form, and go pushes one entry", async () => {
    r.w.repos["o/r"] = repository("o/r");
    r.w.store["/store/o/r/abc1234.json"] = dataset("o/r");
    const page = await r.open("//o//r/abc1234/packages/p/types/");
    await page.locator('[data-jeq="tabs"]').waitFor();
    assert.equal(await address(page), "/o/r/abc1234/packages/p/types");
    assert.equal(await entries(page), 1);
    await page.locator('.r-tab[data-level="L5"]').click();
    await page.waitForFunction(() => location.pathname.endsWith("/functions"));
    assert.equal(await address(page), "/o/r/abc1234/packages/p/functions");
    assert.equal(await entries(page), 2);
    // The same tab again changes nothing.
    await page.locator('.r-tab[data-level="L5"]').click();
    assert.equal(await entries(page), 2);
    await page.goBack();
    await page.waitForFunction(() => location.pathname.endsWith("/types"));
    assert.equal(await page.locator('.r-tab[aria-current="page"]').getAttribute("data-level"), "L4");
    assert.equal(await entries(page), 2);
  });

  it("the chosen release commit goes into the address", async () => {
    const sha = sha40("c0ffee12");
    r.w.repos["o/r"] = repository("o/r", { releases: [{ tag_name: "v2", name: "", draft: true, target_commitish: sha40("d") }, { tag_name: "v1", name: "One", target_commitish: sha, published_at: "2026-01-01T00:00:00Z" }] });
    const page = await r.open("/o/r");
    await page.waitForFunction(() => /\/o\/r\/c0ffee12$/.test(location.pathname));
    assert.equal(await entries(page), 1);
    assert.equal(r.requests("api.github.com", /\/tags/).length, 0);
  });

  it("a release on a branch name asks the tags once", async () => {
    const sha = sha40("be");
    r.w.repos["o/r"] = repository("o/r", { releases: [{ tag_name: "v3", name: "Three", target_commitish: "main" }], tags: [{ name: "v3", commit: { sha } }] });
    const page = await r.open("/o/r");
    await page.waitForFunction(() => /\/o\/r\/bebebebe$/.test(location.pathname));
    assert.deepEqual(r.requests("api.github.com", /\/tags/).map((e) => e.path), ["/repos/o/r/tags?per_page=100"]);
  });
});

describe("failures", () => {
  beforeEach(() => r.reset());

  // [status, headers, expected text or a function of the page giving it]
  const cases = [
    [403, {}, () => "GitHub rate limit reached — it resets shortly. Signing in would raise it."],
    [429, { "x-ratelimit-reset": "1893456000" }, (page) => page.evaluate(() => `GitHub rate limit reached — it resets at ${new Date(1893456000 * 1000).toLocaleTimeString()}. Signing in would raise it.`)],
    [500, {}, () => "GitHub returned 500"],
  ];
  for (const [status, headers, expected] of cases) {
    it(`the timeline's ${status} takes the report's place`, async () => {
      r.w.repos["o/r"] = repository("o/r");
      r.fail("api.github.com", /\/commits/, status, headers, '{"message":"API rate limit exceeded"}');
      const page = await r.open("/o/r");
      await page.locator('[data-jeq="error"]').waitFor();
      assert.equal(await text(page, "error"), await expected(page));
      assert.equal(await page.locator('[data-jeq="face"]').count(), 0);
    });
  }

  it("a repository without commits says so", async () => {
    r.w.repos["o/r"] = repository("o/r", { count: 0 });
    const page = await r.open("/o/r");
    await page.locator('[data-jeq="error"]').waitFor();
    assert.equal(await text(page, "error"), "o/r has no commits.");
  });

  it("with a commit in the address a timeline failure leaves the report to the dataset", async () => {
    r.w.repos["o/r"] = repository("o/r");
    r.fail("api.github.com", /\/commits/, 500);
    r.w.store["/store/o/r/abcdef12.json"] = dataset("o/r");
    const page = await r.open("/o/r/abcdef12");
    await page.locator('[data-jeq="sidebar"] [data-category="security"]').waitFor();
    // The placeholder leaves once the failed timeline is handled: only then
    // has the failure had its chance to take the report's place.
    await page.locator('[data-jeq="rail-placeholder"]').waitFor({ state: "detached" });
    assert.equal(await page.locator('[data-jeq="error"]').count(), 0);
    // The rail, not its placeholder, though it has no stops to show.
    assert.equal(await page.locator('[data-jeq="rail"]').count(), 0);
  });
});
