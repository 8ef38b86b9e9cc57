// Several instances analysing one repository: readers with slices of the
// sources, a coordinator merging their summaries and folding their facts.
import test from "node:test";
import assert from "node:assert/strict";
import { instance, workspace, isManifest } from "./support.mjs";

// The coordinator's and the readers' calls, in the workers' order.
function threeReaders(repo, files, count) {
  const manifests = Object.fromEntries(Object.entries(files).filter(([p]) => isManifest(p)));
  const sources = Object.keys(files).filter((p) => !isManifest(p));
  const coordinator = instance();
  coordinator.reset(repo, { ...manifests, ...Object.fromEntries(sources.map((p) => [p, ""])) });
  const metadata = coordinator.reply("jeq_manifests");

  const per = Math.ceil(sources.length / count);
  const readers = [];
  for (let i = 0; i < count; i++) {
    const slice = sources.slice(i * per, (i + 1) * per);
    const reader = instance();
    reader.reset(repo, { ...manifests, ...Object.fromEntries(slice.map((p) => [p, files[p]])) });
    reader.summary = reader.takeBytes(reader.call("jeq_gather", metadata));
    readers.push(reader);
  }
  coordinator.x.jeq_merge_reset();
  for (const reader of readers) assert.equal(coordinator.reply("jeq_merge_add", reader.summary), "{}");
  const merged = coordinator.takeBytes(coordinator.x.jeq_merge_done());
  coordinator.x.jeq_fold_reset();
  for (const reader of readers) {
    const stream = reader.takeBytes(reader.call("jeq_emit", merged));
    assert.equal(coordinator.reply("jeq_fold_add", stream), "{}");
  }
  const dataset = coordinator.json("jeq_fold_done", repo, "");
  let report = JSON.stringify(dataset.score);
  for (const reader of readers) report = reader.reply("jeq_quote", report);
  dataset.score = JSON.parse(report);
  return { dataset, merged: JSON.parse(new TextDecoder().decode(merged)), readers };
}

test("an environment read reached across slices is resolved by merging the readers' summaries", () => {
  const files = {
    "Cargo.toml": '[package]\nname = "split"\nversion = "0.1.0"\nedition = "2021"\n',
    "src/a.rs": "pub fn outer() {\n    crate::b::inner();\n}\n",
    "src/b.rs": 'pub fn inner() {\n    let _ = std::env::var("DEEP");\n}\n',
    "src/lib.rs": "mod a;\nmod b;\n",
  };
  const { merged, readers } = threeReaders("org/split", files, 2);
  for (const reader of readers) {
    const own = JSON.parse(new TextDecoder().decode(reader.summary));
    assert.equal(own.reads_env.outer, undefined);
    assert.deepEqual(own.truncated, []);
  }
  assert.deepEqual(merged.reads_env.outer, ["DEEP"]);
  assert.deepEqual(merged.calls.outer, ["inner"]);
});

test("three readers and one instance give the fixture workspace the same analysis", () => {
  const one = instance();
  one.reset("org/tally", workspace);
  const whole = one.json("jeq_dataset", "org/tally", "");
  const { dataset } = threeReaders("org/tally", workspace, 3);
  assert.ok(whole.files.length >= 10);
  assert.deepEqual(dataset.score.scores, whole.score.scores);
  assert.deepEqual(dataset.totals, whole.totals);
  assert.deepEqual(dataset.packages, whole.packages);
  assert.deepEqual(dataset.files, whole.files);
  assert.deepEqual(dataset.score.rules, whole.score.rules);
});
