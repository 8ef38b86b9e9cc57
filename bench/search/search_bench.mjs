// One keystroke of the report's search dialog: the matching and ranking of
// the whole index against the query typed so far, over 20,000 entries of
// crates, files, types and functions with realistic names. Each query is
// typed a character at a time; prints the median over runs of the slowest
// keystroke of each query against the frame budget, and the index's build.
import { pageModule } from "../../web/tests/modules.mjs";

const { buildIndex, rankHits } = await pageModule("report/search/searchIndex");

const RUNS = Number(process.env.JEQ_BENCH_RUNS ?? 15);
const ENTRIES = Number(process.env.JEQ_BENCH_ENTRIES ?? 20000);
const GOAL_MS = 16;
const QUERIES = ["score_ring_view", "srv", "src/parse", "Buffer", "x", "zzzz", "read file lines"];

const WORDS = ["score", "ring", "view", "buffer", "parse", "read", "file", "line", "token", "node", "graph", "cache", "store", "index", "query", "frame", "rule", "span", "error", "config"];
const word = (i) => WORDS[i % WORDS.length];
const camel = (i) => [i, i * 7 + 3, i * 13 + 5].map((k) => word(k)[0].toUpperCase() + word(k).slice(1)).join("") + (i % 97);
const snake = (i) => [i * 3, i * 11 + 1, i * 5 + 2].map(word).join("_") + (i % 89);

function large(n) {
  const crates = Math.round(n / 100);
  const files = Math.round(n * 0.4);
  const types = Math.round(n * 0.3);
  const functions = n - crates - files - types;
  const packages = Array.from({ length: crates }, (_, i) => ({ bins: [], deps: [], eff: {}, ext: 0, files: Math.round(files / crates), id: `pkg:${snake(i)}`, lines: 1000 + i * 37, name: `jeq-${word(i)}-${word(i * 3 + 1)}${i}` }));
  const fileRows = Array.from({ length: files }, (_, i) => {
    const p = packages[i % crates];
    const path = `${p.name}/src/${word(i * 7)}/${snake(i)}.rs`;
    return { eff: {}, id: `file:${path}`, lines: 50 + (i % 900), n: 9, path, pkg: p.id };
  });
  const typeRows = Array.from({ length: types }, (_, i) => ({ fields: [], file: fileRows[i % files].path, id: `type:${camel(i)}${i}`, k: "struct", lines: 12, name: camel(i), pkg: packages[i % crates].name, uses: i % 40 }));
  const fnRows = Array.from({ length: functions }, (_, i) => ({ eff: i % 3 ? ["spawns"] : [], file: fileRows[i % files].path, id: `sym:${snake(i)}${i}`, k: "fn", lines: 5 + (i % 200), name: snake(i * 17 + 4), p: [], pkg: packages[i % crates].name, r: null }));
  return { packages, files: fileRows, types: typeRows, functions: fnRows, totals: { edges: 0, lines: 0, nodes: 0, notable: functions, types, functions: functions * 4 } };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const row = (label, ms, goal) => console.log(`${label.padEnd(44)} ${`${ms.toFixed(2)} ms`.padStart(12)}${goal === undefined ? "" : `   goal ${`< ${goal} ms`.padEnd(10)} ${ms < goal ? "ok" : "MISSED"}`}`);

const data = large(ENTRIES);
const builds = [];
let index;
for (let i = 0; i < RUNS; i++) {
  const t = performance.now();
  index = buildIndex(data);
  builds.push(performance.now() - t);
}
console.log(`index of ${index.entries.length.toLocaleString("en-US")} entries, ${RUNS} runs`);
row("index build (once per dataset)", median(builds));
// Warm the engine's compiled code as a page that has been typed into would be.
for (const q of QUERIES) for (let k = 1; k <= q.length; k++) rankHits(index, q.slice(0, k));

let worst = 0;
for (const q of QUERIES) {
  const slowest = [];
  for (let run = 0; run < RUNS; run++) {
    let most = 0;
    for (let k = 1; k <= q.length; k++) {
      const t = performance.now();
      rankHits(index, q.slice(0, k));
      most = Math.max(most, performance.now() - t);
    }
    slowest.push(most);
  }
  const ms = median(slowest);
  worst = Math.max(worst, ms);
  row(`keystroke, slowest of "${q}"`, ms);
}
row("keystroke, slowest of all queries", worst, GOAL_MS);
