// End to end: the built report with its real workers and jeq.wasm analyses
// a small workspace that the fakes serve as a GitHub repository.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { blobSha, workspace } from "./github.mjs";
import { DIST, shot } from "./harness.mjs";
import { repository, startRig, until } from "./reportrig.mjs";

let r;
before(async () => {
  if (!existsSync(join(DIST, "jeq.wasm"))) throw new Error(`${DIST} has no jeq.wasm: build the wasm engine first, then the page`);
  r = await startRig();
});
after(() => r?.stop());

// The dataset the analysis made, for the report to read from the store.
let analysed = null;

describe("report end to end", () => {
  it("analyses a workspace in the page's workers and shows its dataset", async () => {
    await r.reset();
    const files = workspace(2);
    const repo = repository("o/w", { count: 2 });
    const sha = repo.commits[0].sha;
    repo.files = { [sha]: files };
    repo.trees = { [sha]: { sha, truncated: false, tree: Object.entries(files).map(([path, text]) => ({ path, type: "blob", sha: blobSha(text) })) } };
    r.w.repos["o/w"] = repo;
    const workers = [];
    const page = await r.open("/o/w", {
      prepare: (p) => p.on("worker", (w) => (workers.push(w), w.on("close", () => (w.closed = true)))),
    });
    await page.locator('[data-jeq="sidebar"] [data-category="security"]').waitFor({ timeout: 120_000 });
    assert.equal(await page.evaluate(() => location.pathname), `/o/w/${sha.slice(0, 8)}`);
    const sizes = await page.locator(".r-size").innerText();
    assert.match(sizes, /^2 crates · \d+ files · \d+ lines$/);
    assert.equal(await page.locator(".r-sky-star").count(), 2);
    // The tree, then every file from the raw endpoint at the commit.
    assert.deepEqual(r.requests("api.github.com", /git\/trees/).map((e) => e.path), [`/repos/o/w/git/trees/${sha}?recursive=1`]);
    // The rule cards of the shown dataset ask again for the files they quote
    // (the page's own request, not the worker's), once each.
    const raw = r.requests("raw.githubusercontent.com").map((e) => e.path).sort();
    const again = raw.filter((p, i) => raw[i - 1] === p);
    assert.deepEqual([...new Set(raw)], Object.keys(files).map((p) => `/o/w/${sha}/${p}`).sort());
    assert.ok(again.length <= (await page.locator('[data-jeq="rule"]').count()) && new Set(again).size === again.length, JSON.stringify(again));
    await page.waitForFunction(() => document.querySelector('[data-jeq="progress"]') === null);
    await until(() => workers.filter((w) => w.url().endsWith("/jeq-analysis.js")).every((w) => w.closed), "the coordinator to end");
    assert.ok(workers.filter((w) => w.url().endsWith("/jeq-analysis.js")).every((w) => w.closed), "the coordinator ended");
    const stored = await page.evaluate(async (key) => (await (await caches.open("jeq-datasets-v2")).match(key)) !== undefined, `https://jeq.invalid/dataset/v0.1.22/o/w/${sha}`);
    assert.ok(stored, "the coordinator kept the dataset under the full sha");
    await shot(page, "report-end-to-end");
    assert.deepEqual(page.errors, []);
    analysed = { repo, sha, files, json: await page.evaluate(async (key) => (await (await caches.open("jeq-datasets-v2")).match(key)).json(), `https://jeq.invalid/dataset/v0.1.22/o/w/${sha}`) };
  });

  it("a stored dataset of the engine shows its costliest rule with a highlighted quote of the raw file", async () => {
    assert.ok(analysed, "the analysis above made the dataset");
    await r.reset();
    const { repo, sha, files } = analysed;
    r.w.repos["o/w"] = repo;
    const short = sha.slice(0, 8);
    r.w.store[`/store/o/w/${short}.json`] = JSON.parse(analysed.json.json);
    const page = await r.open(`/o/w/${short}`);
    const card = page.locator('[data-jeq="rule"]').first();
    await card.waitFor({ timeout: 120_000 });
    const quote = card.locator('.jeq-code[data-highlighted="true"]');
    await quote.waitFor();
    await card.locator('[data-jeq="pending"]').waitFor({ state: "detached" });
    // The marked line is the finding's line of the file the fake serves.
    const [file, line] = (await card.locator('.r-strip-finding[aria-pressed="true"]').innerText()).split(":");
    const path = Object.keys(files).find((p) => p.endsWith(file));
    assert.ok(path, `${file} is one of the workspace's files`);
    const marked = quote.locator('[data-marked="true"]');
    assert.equal(await marked.getAttribute("data-line"), line);
    assert.equal((await marked.locator(".jeq-code-text").innerText()).trim(), files[path].split("\n")[Number(line) - 1].trim());
    assert.ok((await quote.locator("[class^='hljs-']").count()) > 0, "highlighted");
    assert.equal(await page.locator("style#jeq-code-theme").count(), 1);
    assert.deepEqual(r.requests("raw.githubusercontent.com").map((e) => e.path), [`/o/w/${sha}/${path}`]);
    await card.scrollIntoViewIfNeeded();
    await shot(page, "report-end-to-end-rule");
    assert.deepEqual(page.errors, []);
  });
});
