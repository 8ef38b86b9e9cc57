// The report's analysis split over reader workers, in chromium against a fake
// GitHub: slicing, progress, the steps and the result against one instance.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { analyse, analysisRig, blank, corpus, crate, final, stages, workspace } from "./github.mjs";

const rig = analysisRig();
before(rig.start);
after(rig.stop);
const { run } = rig;

describe("reader workers", () => {
  it("readers forced to 3 on ten sources: slices, lanes, collecting, the eight steps", async () => {
    const { messages, readers, taps, sha } = await run("octo/ten", crate("ten", 9), { readers: 3 });
    const done = final(messages);
    assert.equal(done.type, "done", JSON.stringify(done));
    assert.deepEqual(messages.filter((m) => m.type === "want"), [{ type: "want", readers: 3 }]);
    assert.deepEqual(readers, ["jeq-reader-0", "jeq-reader-1", "jeq-reader-2"]);
    const fetches = taps.filter((t) => t.way === "order" && t.type === "fetch");
    const paths = Object.keys(crate("ten", 9)).filter((p) => p.endsWith(".rs"));
    assert.deepEqual(fetches.map((f) => [f.reader, f.files, f.lanes, f.sha]), [
      [0, paths.slice(0, 3), 4, sha],
      [1, paths.slice(3, 6), 4, sha],
      [2, paths.slice(6, 10), 4, sha],
    ]);
    const collecting = stages(messages).filter((s) => s.note === "collecting").map((s) => [s.done, s.total]);
    assert.deepEqual(collecting, [[0, 3], [1, 3], [2, 3]]);
    const notes = stages(messages).filter((s) => s.note).map((s) => s.note);
    assert.deepEqual([...new Set(notes)], ["merging", "collecting", "scoring"]);
    assert.deepEqual(Object.keys(done.steps), ["parse", "union", "resolve", "sharedKB", "factsKB", "collect", "fold", "quote"]);
    assert.equal(done.readers, 3);
    assert.ok(done.held >= 1179648 && done.folding >= 1179648);
    const heldReported = taps.filter((t) => t.type === "gathered").map((t) => t.held);
    assert.equal(done.held, Math.max(...heldReported));
    // Every finding's line was quoted by the reader that holds its file.
    const findings = JSON.parse(done.json).score.rules.flatMap((r) => r.findings);
    assert.ok(findings.length > 0 && findings.every((f) => typeof f.text === "string" && f.text !== ""), JSON.stringify(findings.slice(0, 3)));
    assert.ok(taps.filter((t) => t.type === "quote").length === 3);
  });

  // The same dataset from one instance and from readers. A rule's findings
  // follow the order the facts were folded in, and only its first 25 are
  // kept, so they are compared as a set where the rule keeps them all.
  const comparable = (json) => {
    const dataset = JSON.parse(json);
    const byId = (x, y) => (x.id < y.id ? -1 : x.id > y.id ? 1 : 0);
    const key = (f) => `${f.file}:${String(f.line).padStart(8, "0")}:${f.what}`;
    const rules = dataset.score.rules.map((r) => ({
      ...r,
      findings: r.total_findings <= r.findings.length ? [...r.findings].sort((a, b) => (key(a) < key(b) ? -1 : 1)) : r.findings.length,
    }));
    return { scores: dataset.score.scores, totals: dataset.totals, packages: [...dataset.packages].sort(byId), files: [...dataset.files].sort(byId), rules };
  };
  const alike = [["a generated workspace", () => workspace(40)], ["ripgrep of the corpus", () => corpus("ripgrep")]];
  for (const [name, tree] of alike) {
    it(`the readers' dataset equals the one instance's: ${name}`, async (t) => {
      const files = tree();
      if (files === null) return t.skip("no shared/corpus beside the checkout");
      const one = await run("octo/same", files, { readers: 1 });
      const four = await run("octo/same", files, { readers: 4 });
      for (const r of [one, four]) assert.equal(final(r.messages).type, "done", JSON.stringify(final(r.messages)));
      assert.equal(final(four.messages).readers, 4);
      assert.deepEqual(comparable(final(four.messages).json), comparable(final(one.messages).json));
    });
  }

  it("1,201 sources: the count comes from the browser's processors and memory", async () => {
    const page = await blank(rig.browser, rig.site.url);
    const { cores, memory } = await page.evaluate(() => ({ cores: navigator.hardwareConcurrency, memory: navigator.deviceMemory }));
    const c = cores > 0 ? cores : 4;
    const m = memory === undefined ? 8 : memory;
    const expected = Math.max(2, Math.min(m <= 2 ? 2 : m <= 4 ? 3 : 4, 4, c - 1, 3));
    const { messages, taps } = await run("octo/wide", crate("wide", 1200, { lines: 1 }), { page });
    assert.equal(final(messages).type, "done", JSON.stringify(final(messages)));
    assert.deepEqual(messages.filter((m) => m.type === "want"), [{ type: "want", readers: expected }]);
    assert.equal(final(messages).readers, expected);
    const fetches = taps.filter((t) => t.type === "fetch");
    assert.deepEqual(fetches.map((f) => f.files.length).reduce((a, b) => a + b), 1201);
    // Throttled progress: the sums of all readers, never past the totals.
    const fetching = stages(messages).filter((s) => s.phase === "fetching");
    assert.deepEqual(fetching[0], { type: "stage", phase: "fetching", done: 0, total: 1201, cached: 0 });
    assert.ok(fetching.every((s) => s.total === 1201 && s.done <= 1201));
    await page.context().close();
  });

  it("a page that brings fewer ports than asked: the sources are sliced over the ports it brings", async () => {
    const { messages, taps } = await run("octo/few", crate("few", 5), { readers: 3, ports: 2 });
    assert.equal(final(messages).type, "done", JSON.stringify(final(messages)));
    assert.equal(final(messages).readers, 2);
    assert.deepEqual(taps.filter((t) => t.type === "fetch").map((f) => f.files.length), [3, 3]);
  });

  it("a page that brings no ports fails the analysis", async () => {
    const { messages } = await run("octo/none", crate("none", 5), { readers: 3, ports: 0 });
    assert.deepEqual(final(messages), { type: "error", message: "no reader workers were started" });
  });

  it("each reader's parsed cadence: 60 files at 25, 50, 60; 25 files once", async () => {
    const sixty = await run("octo/r60", crate("r60", 119), { readers: 2 });
    const twentyFive = await run("octo/r25", crate("r25", 49), { readers: 2 });
    for (const [result, counts] of [[sixty, [25, 50, 60]], [twentyFive, [25]]]) {
      assert.equal(final(result.messages).type, "done", JSON.stringify(final(result.messages)));
      for (const reader of [0, 1]) {
        const replies = result.taps.filter((t) => t.reader === reader && t.way === "reply");
        assert.deepEqual(replies.filter((t) => t.type === "parsing").map((t) => t.total), [counts.at(-1)]);
        assert.deepEqual(replies.filter((t) => t.type === "parsed").map((t) => t.done), counts);
      }
    }
  });

  it("a reader with an empty slice still answers its summary", async () => {
    const { messages, taps } = await run("octo/thin", crate("thin", 1), { readers: 3 });
    assert.equal(final(messages).type, "done", JSON.stringify(final(messages)));
    const empty = taps.filter((t) => t.reader === 0 && t.way === "reply");
    assert.deepEqual(empty.filter((t) => t.type === "fetching").map((t) => [t.done, t.total, t.cached]), [[0, 0, 0]]);
    assert.deepEqual(empty.filter((t) => t.type === "parsing" || t.type === "parsed").map((t) => t.type), ["parsing"]);
    assert.equal(empty.filter((t) => t.type === "gathered").length, 1);
  });

  // A reader's engine answered a failure object: the analysis ends in one
  // error with its text, and nothing is kept.
  const failures = [
    ["a summary", { type: "gathered", key: "shared", text: '{"error":"src/m1.rs: the summary broke"}' }, "src/m1.rs: the summary broke"],
    ["facts", { type: "facts", key: "bytes", text: '{"message":"the facts broke","t":"error"}\n' }, "the facts broke"],
    ["a quoted report", { type: "quoted", key: "report", text: '{"error":"report: the quote broke"}' }, "report: the quote broke"],
  ];
  for (const [name, change, text] of failures) {
    it(`a reader's failure object in place of ${name} fails the analysis`, async () => {
      const page = await blank(rig.browser, rig.site.url);
      const tree = crate("broken", 5);
      const { messages, sha } = await run("octo/broken", tree, { readers: 2, tamper: [{ reader: 1, ...change }], page });
      assert.deepEqual(final(messages), { type: "error", message: text });
      assert.equal(messages.filter((m) => m.type === "error" || m.type === "done").length, 1);
      const again = await analyse(page, rig.request("octo/broken", sha, { readers: 2 }));
      assert.equal(final(again.messages).type, "done", JSON.stringify(final(again.messages)));
      assert.ok(stages(again.messages).length > 0, "the failed analysis was kept");
      await page.context().close();
    });
  }
});
