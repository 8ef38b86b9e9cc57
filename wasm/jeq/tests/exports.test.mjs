// Every export's answers and failure forms, and what each leaves in the cells.
import test from "node:test";
import assert from "node:assert/strict";
import { instance, workspace, isManifest } from "./support.mjs";

const crate = {
  "Cargo.toml": '[package]\nname = "one"\nversion = "0.1.0"\nedition = "2021"\n',
  "src/lib.rs": 'pub fn home() -> Result<String, String> {  \n    std::env::var("HOME").map_err(|e| e.to_string())\n}\n',
};
const broken = { "Cargo.toml": "[package\nname = 1\n", "src/lib.rs": "fn main() {}\n" };
const emptySummary = '{"constants":{},"literal_fns":{},"calls":{},"reads_env":{},"truncated":[],"defined":[]}';

test("files: paths are normalised, a later text replaces an earlier one, reset empties the snapshot", () => {
  const r = instance();
  r.reset("org/one", {});
  r.call("jeq_add_file", "./src/a.rs", "first");
  r.call("jeq_add_file", "src/a.rs", "second");
  r.call("jeq_add_file", "src\\b.rs", "back\nslashes");
  assert.equal(r.x.jeq_file_count(), 2);
  const report = { rules: [{ findings: [{ file: "src/a.rs", line: 1 }, { file: "src/b.rs", line: 2 }] }] };
  const quoted = r.json("jeq_quote", JSON.stringify(report));
  assert.deepEqual(quoted.rules[0].findings.map((f) => f.text), ["second", "slashes"]);
  r.call("jeq_reset", "org/two");
  assert.equal(r.x.jeq_file_count(), 0);
});

test("manifests and the analyses that read them: the reader's message, prefixed where the export says", () => {
  const r = instance();
  r.reset("org/one", crate);
  const metadata = r.json("jeq_manifests");
  assert.deepEqual(metadata.packages.map((p) => p.name), ["one"]);
  assert.equal(r.reply("jeq_manifests"), JSON.stringify(metadata), "compact");

  r.reset("org/broken", broken);
  const manifest = r.json("jeq_manifests").error;
  assert.match(manifest, /^Cargo\.toml: /);
  assert.deepEqual(r.json("jeq_dataset", "org/broken", ""), { error: manifest });
  assert.deepEqual(r.json("jeq_score", ""), { error: `cargo metadata: ${manifest}` });
  assert.deepEqual(r.json("jeq_facts"), { message: `cargo metadata: ${manifest}`, t: "error" });
  assert.deepEqual(r.progress, { totals: [], ones: 0 });
});

test("gather answers the summary and keeps the prepared files until another gather", () => {
  const r = instance();
  r.reset("org/one", crate);
  const metadata = r.reply("jeq_manifests");
  assert.deepEqual(r.json("jeq_gather", "{"), { error: r.json("jeq_gather", "{").error });
  assert.match(r.json("jeq_gather", "{").error, /^metadata: /);
  assert.match(r.json("jeq_gather", `${metadata} x`).error, /^metadata: /);
  // A failing gather keeps nothing: emit still has nothing gathered.
  assert.deepEqual(r.json("jeq_emit", emptySummary), { message: "nothing has been gathered here yet", t: "error" });

  const summary = r.reply("jeq_gather", metadata);
  assert.equal(
    summary,
    '{"constants":{},"literal_fns":{},"calls":{"home":["var"]},' +
      '"reads_env":{"home":["HOME"]},"truncated":[],"defined":["home"]}',
  );
  assert.deepEqual(r.progress, { totals: [1], ones: 1 });

  // Reset empties only the snapshot: emit still writes the files gathered before.
  r.reset("org/later", {});
  const stream = r.reply("jeq_emit", summary).split("\n").filter(Boolean).map((l) => JSON.parse(l));
  assert.ok(stream.some((f) => f.t === "node" && f.id === "file:src/lib.rs"));
  assert.equal(stream[0].t, "header");
  assert.deepEqual(r.json("jeq_emit", "[]"), {
    message: "shared facts: invalid type: sequence, expected struct Shared",
    t: "error",
  });
});

test("merging: a refused summary leaves the merge as it was; done resolves it", () => {
  const r = instance();
  assert.equal(r.reply("jeq_merge_done"), emptySummary);
  r.x.jeq_merge_reset();
  const one = '{"constants":{"A":"a"},"literal_fns":{},"calls":{"f":["g"]},"reads_env":{"g":["HOME"]}}';
  assert.equal(r.reply("jeq_merge_add", one), "{}");
  for (const bad of ['{"error":"metadata: oops"}', "not json", `${one}{}`]) {
    assert.match(r.json("jeq_merge_add", bad).error, /^shared facts: /);
  }
  assert.equal(r.json("jeq_merge_add", '{"error":"x"}').error, "shared facts: missing field `constants`");
  assert.equal(
    r.reply("jeq_merge_done"),
    '{"constants":{"A":"a"},"literal_fns":{},"calls":{"f":["g"]},"reads_env":{"f":["HOME"],"g":["HOME"]},' +
      '"truncated":[],"defined":[]}',
  );
  r.x.jeq_merge_reset();
  assert.equal(r.reply("jeq_merge_done"), emptySummary);
});

test("folding: failure lines add nothing, done deduplicates and may be repeated", () => {
  const r = instance();
  r.reset("org/tally", workspace);
  const summary = r.reply("jeq_gather", r.reply("jeq_manifests"));
  const stream = r.reply("jeq_emit", summary);
  r.x.jeq_fold_reset();
  assert.equal(r.reply("jeq_fold_add", '{"message":"nothing has been gathered here yet","t":"error"}'), "{}");
  assert.equal(r.reply("jeq_fold_add", "\n\nnot a fact\n"), "{}");
  const empty = r.json("jeq_fold_done", "org/tally", "");
  assert.equal(empty.totals.nodes, 0);
  r.x.jeq_fold_reset();
  assert.equal(r.reply("jeq_fold_add", stream), "{}");
  assert.equal(r.reply("jeq_fold_add", stream), "{}");
  const first = r.reply("jeq_fold_done", "org/tally", "");
  assert.equal(r.reply("jeq_fold_done", "org/tally", ""), first);
  const once = JSON.parse(first);
  const whole = r.json("jeq_dataset", "org/tally", "");
  assert.deepEqual(once.totals, whole.totals);
  assert.match(r.json("jeq_fold_done", "org/tally", "{").error, /.+/);
  // The failed standard left the records deduplicated and in place.
  assert.equal(r.reply("jeq_fold_done", "org/tally", ""), first);
});

test("the dataset record of the two dataset exports", () => {
  const r = instance();
  r.reset("org/one", crate);
  const d = r.json("jeq_dataset", "org/one", "");
  assert.deepEqual(d.analysis, { fetch: null, jeq: "0.1.22", ms: null });
  assert.deepEqual([d.repo, d.branch, d.remote, d.commits_url, d.history], ["org/one", "", null, null, []]);
  assert.equal(d.score.scan, undefined);
  // Quoted from the snapshot, trailing white space removed.
  const texts = d.score.rules.flatMap((rule) => rule.findings).map((f) => f.text);
  assert.ok(texts.includes("pub fn home() -> Result<String, String> {"), JSON.stringify(texts));
});

test("the configuration: white space only gives the built-in rules; otherwise it is read as it came", () => {
  const r = instance();
  r.reset("org/one", crate);
  const builtIn = r.reply("jeq_score", "");
  for (const blank of [" ", "\n\t \r", "\u00a0\u3000"]) {
    assert.equal(r.reply("jeq_score", blank), builtIn, JSON.stringify(blank));
  }
  assert.equal(r.take(r.x.jeq_score(0, 0)), builtIn);
  const strict = '{"min_score": 70}';
  assert.equal(r.json("jeq_score", strict).config.min_score, 70);
  assert.equal(r.json("jeq_score", `  ${strict}`).config.min_score, 70);
  // Untrimmed: the reader's position counts the leading spaces.
  const plain = r.json("jeq_score", "{x").error;
  const spaced = r.json("jeq_score", "   {x").error;
  assert.notEqual(plain, spaced);
  for (const [name, ...args] of [["jeq_score"], ["jeq_dataset", "org/one"], ["jeq_fold_done", "org/one"]]) {
    assert.equal(r.json(name, ...args, "   {x").error, spaced, name);
  }
});

test("quote: unreadable reports are refused, findings outside the snapshot left alone", () => {
  const r = instance();
  r.reset("org/one", crate);
  assert.match(r.json("jeq_quote", "{").error, /^report: /);
  assert.match(r.json("jeq_quote", "[".repeat(100000)).error, /^report: /);
  const report = {
    rules: [{ findings: [{ file: "src/lib.rs", line: 2 }, { file: "gone.rs", line: 1 }, { file: "src/lib.rs", line: 9 }] }],
    weight: 30.0,
  };
  const quoted = r.json("jeq_quote", JSON.stringify(report));
  assert.deepEqual(quoted.rules[0].findings, [
    { file: "src/lib.rs", line: 2, text: '    std::env::var("HOME").map_err(|e| e.to_string())' },
    { file: "gone.rs", line: 1 },
    { file: "src/lib.rs", line: 9 },
  ]);
});

test("texts are decoded as TextDecoder decodes them", () => {
  const r = instance();
  const cases = [
    [0x61, 0xff, 0x62],
    [0xc0, 0x80],                   // overlong
    [0xe0, 0x80, 0x80],
    [0xed, 0xa0, 0x80, 0x61],       // a surrogate
    [0xf0, 0x9f, 0x98],             // cut short
    [0xf0, 0x9f, 0x98, 0x80],
    [0xf4, 0x90, 0x80, 0x80],       // past U+10FFFF
    [0xe2, 0x82, 0x41, 0xe2],
    [0xf8, 0x88, 0x80, 0x80, 0x80],
    [0x22, 0x5c, 0x0a],
  ];
  const decoder = new TextDecoder();
  for (const bytes of cases) {
    r.x.jeq_fold_reset();
    const d = r.json("jeq_fold_done", new Uint8Array(bytes), "");
    assert.equal(d.repo, decoder.decode(new Uint8Array(bytes)), JSON.stringify(bytes));
  }
});

test("progress: the total once per parsing, then one call per file", () => {
  const r = instance();
  r.reset("org/tally", workspace);
  const sources = Object.keys(workspace).filter((p) => !isManifest(p)).length;
  r.json("jeq_dataset", "org/tally", "");
  assert.deepEqual(r.progress, { totals: [sources], ones: sources });
  r.reply("jeq_gather", r.reply("jeq_manifests"));
  assert.deepEqual(r.progress, { totals: [sources, sources], ones: 2 * sources });
  // The analyses without progress report none.
  r.reply("jeq_score", "");
  r.reply("jeq_facts");
  assert.deepEqual(r.progress.totals.length, 2);
});

test("a progress import may read the instance, but changing what the running export holds traps", () => {
  const counts = [];
  const reader = instance({ onOne: (x) => counts.push(x.jeq_file_count()) });
  reader.reset("org/one", crate);
  reader.json("jeq_dataset", "org/one", "");
  assert.deepEqual(counts, [2]);

  const cases = [
    ["jeq_dataset", (x) => x.jeq_reset(0, 0)],
    ["jeq_gather", (x) => x.jeq_add_file(0, 0, 0, 0)],
    ["jeq_gather", (x) => x.jeq_gather(0, 0)],
    ["jeq_gather", (x) => x.jeq_emit(0, 0)],
  ];
  for (const [name, reenter] of cases) {
    const r = instance({ onTotal: reenter });
    r.reset("org/one", crate);
    const args = name === "jeq_gather" ? [r.reply("jeq_manifests")] : ["org/one", ""];
    assert.throws(() => r.call(name, ...args), WebAssembly.RuntimeError, name);
  }
});
