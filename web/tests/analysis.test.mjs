// The report's analysis workers in chromium against a fake GitHub: the
// coordinator with one engine instance, the failure texts, the caches, and a
// reader's own handling of its orders.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { API_HOST, RAW_HOST, analyse, analysisRig, blank, crate, driveReader, final, stages } from "./github.mjs";

const rig = analysisRig();
before(rig.start);
after(rig.stop);
const { request, nextSha, run } = rig;

describe("one engine instance", () => {
  it("a small repository: every stage in order, the result's fields, and a repeat answered from the cache", async () => {
    const tree = { ...crate("tiny", 3), "README.md": "not listed", "src/data.json": "{}" };
    const page = await blank(rig.browser, rig.site.url);
    const { messages, sha } = await run("octo/tiny", tree, { page });
    const done = final(messages);
    assert.equal(done.type, "done", JSON.stringify(done));
    const seen = stages(messages);
    assert.deepEqual(seen[0], { type: "stage", phase: "listing", done: 0, total: 0, cached: 0 });
    assert.deepEqual([...new Set(seen.map((s) => s.phase))], ["listing", "fetching", "analysing"]);
    const fetching = seen.filter((s) => s.phase === "fetching");
    assert.deepEqual(fetching.map((s) => s.done), [0, 1, 2, 3, 4, 5]);
    assert.ok(fetching.every((s) => s.total === 5 && s.cached === 0));
    const analysing = seen.filter((s) => s.phase === "analysing");
    assert.deepEqual(analysing[0], { type: "stage", phase: "analysing", done: 0, total: 0, cached: 0 });
    assert.deepEqual(analysing.slice(1), [
      { type: "stage", phase: "analysing", done: 0, total: 4, cached: 0 },
      { type: "stage", phase: "analysing", done: 4, total: 4, cached: 0 },
    ]);
    assert.ok(seen.every((s) => !("note" in s)));

    assert.deepEqual(Object.keys(done).sort(), ["fetch", "held", "json", "ms", "readers", "steps", "type"]);
    assert.equal(done.readers, 1);
    assert.deepEqual(done.steps, { parse: done.ms });
    assert.ok(Number.isInteger(done.ms) && Number.isInteger(done.fetch) && done.held >= 1179648);
    const dataset = JSON.parse(done.json);
    assert.equal(dataset.repo, "octo/tiny");
    assert.deepEqual(dataset.files.map((f) => f.path ?? f.id).length, 4);
    assert.ok(Object.keys(dataset.score.scores).length > 0);

    // The files are read at the commit asked for, never at the tree's hash.
    const raw = rig.github.requests(RAW_HOST).filter((r) => r.path.startsWith("/octo/tiny/"));
    assert.deepEqual(raw.map((r) => r.path).sort(), Object.keys(crate("tiny", 3)).map((p) => `/octo/tiny/${sha}/${p}`).sort());
    const api = rig.github.requests(API_HOST).filter((r) => r.path.includes("/octo/tiny/"));
    assert.deepEqual(api.map((r) => [r.path, r.accept]), [[`/repos/octo/tiny/git/trees/${sha}?recursive=1`, "application/vnd.github+json"]]);
    // Both hosts are spoken to over HTTP/2, as GitHub's are: over HTTP/1.1 the
    // browser's six connections per host would queue the download lanes.
    assert.deepEqual([...new Set([...raw, ...api].map((r) => r.version))], ["2.0"]);

    const before = rig.github.log.length;
    const again = await analyse(page, request("octo/tiny", sha));
    assert.deepEqual(again.messages, [done]);
    assert.equal(rig.github.log.length, before);
    await page.context().close();
  });

  it("a cached entry without fetch, readers or held answers 0, 1 and 0", async () => {
    const page = await blank(rig.browser, rig.site.url);
    const sha = nextSha();
    await page.evaluate(async (key) => {
      const cache = await caches.open("jeq-datasets-v2");
      await cache.put(key, new Response(JSON.stringify({ json: '{"repo":"octo/old"}', ms: 12 }), { headers: { "content-type": "application/json" } }));
    }, `https://jeq.invalid/dataset/v0.1.22/octo/old/${sha}`);
    const { messages } = await analyse(page, request("octo/old", sha));
    assert.deepEqual(messages, [{ type: "done", json: '{"repo":"octo/old"}', ms: 12, fetch: 0, readers: 1, held: 0 }]);
    assert.equal(rig.github.log.filter((r) => r.path.includes(sha)).length, 0);
    await page.context().close();
  });

  it("progress every 25 parsed files and at the last", async () => {
    const { messages } = await run("octo/sixty", crate("sixty", 59));
    assert.equal(final(messages).type, "done");
    const parsed = stages(messages).filter((s) => s.phase === "analysing" && s.total > 0).map((s) => s.done);
    assert.deepEqual(parsed, [0, 25, 50, 60]);
  });

  for (const readers of [undefined, 2]) {
    it(`a raw answer of 404 is counted as done but left out, and such a result is not cached (readers: ${readers ?? "chosen"})`, async () => {
      const tree = crate("gappy", 4);
      const sha = nextSha();
      rig.github.commit("octo/gappy", sha, tree);
      rig.github.answer(RAW_HOST, `/octo/gappy/${sha}/src/m2.rs`, { status: 404, body: "404: Not Found" });
      const page = await blank(rig.browser, rig.site.url);
      const more = readers === undefined ? {} : { readers };
      const { messages } = await analyse(page, request("octo/gappy", sha, more));
      const done = final(messages);
      assert.equal(done.type, "done", JSON.stringify(done));
      if (readers === undefined) {
        const fetching = stages(messages).filter((s) => s.phase === "fetching");
        assert.deepEqual(fetching.at(-1), { type: "stage", phase: "fetching", done: 6, total: 6, cached: 0 });
      }
      const files = JSON.parse(done.json).files.map((f) => f.path);
      assert.ok(!files.includes("src/m2.rs") && files.includes("src/m3.rs"), files.join());
      const repeat = await analyse(page, request("octo/gappy", sha, more));
      assert.ok(stages(repeat.messages).length > 0, "a result with a skipped file was answered from the cache");
      await page.context().close();
    });
  }

  it("a blob kept from one commit is not downloaded again for another", async () => {
    const page = await blank(rig.browser, rig.site.url);
    const first = await run("octo/kept", crate("kept", 2), { page });
    assert.equal(final(first.messages).type, "done");
    const changed = { ...crate("kept", 2), "src/m1.rs": "pub fn changed() {}\n" };
    const second = await run("octo/kept", changed, { page });
    assert.equal(final(second.messages).type, "done");
    const raw = rig.github.requests(RAW_HOST).filter((r) => r.path.startsWith(`/octo/kept/${second.sha}/`)).map((r) => r.path);
    assert.deepEqual(raw, [`/octo/kept/${second.sha}/src/m1.rs`]);
    const fetching = stages(second.messages).filter((s) => s.phase === "fetching");
    assert.deepEqual(fetching.at(-1), { type: "stage", phase: "fetching", done: 4, total: 4, cached: 3 });
    await page.context().close();
  });

  it("a file name with #, ? and % is fetched as itself", async () => {
    const tree = { "Cargo.toml": `[package]\nname = "odd"\nversion = "0.1.0"\n`, "src/lib.rs": "pub fn a() {}\n", "src/odd #1?x=%41.rs": "pub fn b() {}\n" };
    const { messages, sha } = await run("octo/odd", tree);
    assert.equal(final(messages).type, "done");
    const raw = rig.github.requests(RAW_HOST).filter((r) => r.path.startsWith(`/octo/odd/${sha}/`)).map((r) => r.path).sort();
    assert.deepEqual(raw, Object.keys(tree).map((p) => `/octo/odd/${sha}/${p}`).sort());
    const fetching = stages(messages).filter((s) => s.phase === "fetching");
    assert.equal(fetching.at(-1).done, 3);
  });
});

describe("the failure texts", () => {
  const reset = 1893456000;
  // [name, how the fake answers the tree, the text, or a function of the page's clock text]
  const cases = [
    ["truncated", { tree: crate("big", 1), truncated: true }, "octo/t is too large for GitHub to list in one request."],
    ["no Rust", { tree: { "README.md": "hi", "docs/a.md": "b" } }, (sha) => `octo/t has no Rust to analyse at ${sha.slice(0, 8)}.`],
    ["403 with its reset", { status: 403, headers: { "x-ratelimit-reset": String(reset) } }, null],
    ["403 without", { status: 403 }, "GitHub rate limit reached — it resets shortly. Signing in would raise it."],
    ["429", { status: 429 }, "GitHub rate limit reached — it resets shortly. Signing in would raise it."],
    ["500", { status: 500, body: "{}" }, "GitHub returned 500"],
    ["not JSON", { status: 200, body: "<html>" }, (sha) => `The listing of octo/t at ${sha.slice(0, 8)} is not a JSON object.`],
    ["no tree", { status: 200, body: '{"sha":"abc","truncated":false}' }, (sha) => `GitHub listed the tree of octo/t at ${sha.slice(0, 8)} without its entries.`],
    ["proxy error", { proxy: { status: 502, body: '{"error":"the proxy could not reach GitHub"}' } }, "the proxy could not reach GitHub"],
    ["proxy non-JSON", { proxy: { status: 503, body: "Service Unavailable" } }, "worker 503"],
  ];
  for (const [name, answer, text] of cases) {
    it(name, async () => {
      const sha = nextSha();
      if (answer.tree) rig.github.commit("octo/t", sha, answer.tree, { truncated: answer.truncated });
      else if (answer.status) rig.github.answer(API_HOST, `/repos/octo/t/git/trees/${sha}`, answer);
      rig.site.proxy = answer.proxy ?? null;
      const page = await blank(rig.browser, rig.site.url);
      try {
        const { messages } = await analyse(page, request("octo/t", sha));
        const expected =
          text === null
            ? `GitHub rate limit reached — it resets at ${await page.evaluate((s) => new Date(s * 1000).toLocaleTimeString(), reset)}. Signing in would raise it.`
            : typeof text === "function" ? text(sha) : text;
        assert.deepEqual(messages.slice(-1), [{ type: "error", message: expected }]);
        assert.deepEqual(messages.slice(0, -1), [{ type: "stage", phase: "listing", done: 0, total: 0, cached: 0 }]);
        assert.equal(rig.github.requests(RAW_HOST).filter((r) => r.path.includes(sha)).length, 0);
        // Nothing was kept: the same request lists again.
        const again = await analyse(page, request("octo/t", sha));
        assert.deepEqual(again.messages.at(-1), { type: "error", message: expected });
      } finally {
        rig.site.proxy = null;
        await page.context().close();
      }
    });
  }

  it("through the proxy, its listing is taken as it comes", async () => {
    const tree = crate("viaproxy", 1);
    const sha = nextSha();
    rig.github.commit("octo/p", sha, tree);
    const files = Object.keys(tree).map((path) => ({ path, sha: "" }));
    rig.site.proxy = { status: 200, body: JSON.stringify({ sha: "t0", truncated: false, files }) };
    const page = await blank(rig.browser, rig.site.url);
    try {
      const { messages } = await analyse(page, request("octo/p", sha));
      assert.equal(final(messages).type, "done", JSON.stringify(final(messages)));
      assert.ok(rig.site.log.some((r) => r.method === "GET" && r.path === `/gh/octo/p/tree/${sha}`));
      assert.equal(rig.github.requests(API_HOST).filter((r) => r.path.includes(sha)).length, 0);
    } finally {
      rig.site.proxy = null;
      await page.context().close();
    }
  });

  it("a request without a repository fails at once", async () => {
    const page = await blank(rig.browser, rig.site.url);
    const { messages } = await analyse(page, { sha: "abc", wasm: "/jeq.wasm" });
    assert.deepEqual(messages, [{ type: "error", message: "An analysis needs the repository, the commit and the address of jeq.wasm." }]);
    await page.context().close();
  });
});

describe("a reader's orders", () => {
  it("orders out of turn are refused with their texts", async () => {
    const page = await blank(rig.browser, rig.site.url);
    const replies = await driveReader(page, [
      { send: { type: "parse", repo: "o/r", metadata: "{}", manifests: [] } },
      { until: "never" },
      { send: { type: "emit", shared: "{}" } },
      { until: "never" },
      { send: { type: "quote", report: "{}" } },
      { until: "never" },
      { send: { type: "mystery" } },
      { send: { type: "parse", repo: "o/r", metadata: "{}", manifests: [] } },
      { until: "never" },
    ]);
    assert.deepEqual(replies, [
      { type: "error", message: "a reader was told to parse before it was given anything to read" },
      { type: "error", message: "a reader was told to emit before it had parsed anything" },
      { type: "error", message: "a reader was asked to quote before it had read anything" },
      { type: "error", message: "a reader was told to parse before it was given anything to read" },
    ]);
    await page.context().close();
  });

  it("a parse waiting for its downloads holds up no later order; a failed fetch step is posted at once and again to the parse", async () => {
    const sha = nextSha();
    rig.github.commit("octo/slow", sha, crate("slow", 1));
    rig.github.answer(RAW_HOST, `/octo/slow/${sha}/src/m0.rs`, { status: 200, body: "pub fn late() {}\n", delay: 1500 });
    const page = await blank(rig.browser, rig.site.url);
    const files = [{ path: "src/lib.rs", sha: "" }, { path: "src/m0.rs", sha: "" }];
    const replies = await driveReader(page, [
      { send: { type: "fetch", repo: "octo/slow", sha, files, wasm: `${rig.site.url}/jeq.wasm`, lanes: 2 } },
      { send: { type: "parse", repo: "octo/slow", metadata: "not json", manifests: [] } },
      { send: { type: "emit", shared: "{}" } },
      { until: "error" },
      { until: "gathered" },
    ]);
    const refused = replies.findIndex((r) => r.type === "error");
    assert.equal(replies[refused].message, "a reader was told to emit before it had parsed anything");
    const fetching = replies.filter((r) => r.type === "fetching");
    assert.deepEqual(fetching.at(-1), { type: "fetching", done: 2, total: 2, cached: 0, skipped: 0 });
    assert.ok(replies.indexOf(fetching.at(-1)) > refused);
    // The engine's failure object goes back as it came, for the coordinator to judge.
    assert.match(replies.at(-1).shared, /^\{"error":"metadata: /);

    const gone = await driveReader(page, [
      { send: { type: "fetch", repo: "octo/slow", sha, files, wasm: "http://127.0.0.1:9/jeq.wasm", lanes: 2 } },
      { until: "error" },
      { send: { type: "parse", repo: "octo/slow", metadata: "{}", manifests: [] } },
      { until: "error" },
    ]);
    const twice = gone.filter((r) => r.type === "error").map((r) => r.message);
    assert.equal(twice.length, 2);
    assert.equal(twice[0], twice[1]);
    await page.context().close();
  });
});
