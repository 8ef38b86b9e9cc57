// The report's analysis of a generated repository of about 2,500 sources and
// 500,000 lines, served by the fake GitHub: one engine instance against four
// readers. Prints the medians of the result's ms and of the largest memory an
// engine held, against their goals.
import { readdirSync, readFileSync } from "node:fs";
import { analysisRig, final } from "../../web/tests/github.mjs";

const RUNS = Number(process.env.JEQ_BENCH_RUNS ?? 3);
const CRATES = 10;
const FILES = Number(process.env.JEQ_BENCH_FILES ?? 2500);
const FNS = 16;

// FILES sources over CRATES crates, each source FNS functions of ten lines.
function repository() {
  const tree = { "Cargo.toml": `[workspace]\nmembers = [${Array.from({ length: CRATES }, (_, c) => `"c${c}"`).join(", ")}]\n` };
  const per = Math.ceil(FILES / CRATES);
  for (let c = 0; c < CRATES; c += 1) {
    tree[`c${c}/Cargo.toml`] = `[package]\nname = "c${c}"\nversion = "0.1.0"\nedition = "2021"\n`;
    tree[`c${c}/src/lib.rs`] = Array.from({ length: per - 1 }, (_, m) => `pub mod m${m};\n`).join("");
    for (let m = 0; m < per - 1; m += 1) {
      let text = "use std::collections::HashMap;\nuse std::process::Command;\n\n";
      for (let f = 0; f < FNS; f += 1) {
        text +=
          `pub fn f${f}(map: &mut HashMap<String, u64>, key: &str) -> Result<u64, String> {\n` +
          `    let limit = std::env::var("C${c}_LIMIT_${f % 5}").unwrap_or_default();\n` +
          `    let value = map.get(key).copied().unwrap_or(${f});\n` +
          `    if limit.is_empty() {\n        return Err(format!("no limit for {}", key));\n    }\n` +
          `    if value > ${m + f} {\n        let _ = Command::new("git").arg("gc").status();\n    }\n` +
          `    Ok(value + ${f})\n}\n\n`;
      }
      tree[`c${c}/src/m${m}.rs`] = text;
    }
  }
  return tree;
}

// Processor seconds of this process's descendants (the browser and its
// children, those already ended counted in their parents): how much work a
// run took, whatever share of the machine it was given.
function descendantsCpu() {
  const tick = 100;
  const procs = new Map();
  for (const pid of readdirSync("/proc").filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      const f = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      procs.set(Number(pid), { ppid: Number(f[1]), cpu: (Number(f[11]) + Number(f[12]) + Number(f[13]) + Number(f[14])) / tick });
    } catch {
      // Ended while being read.
    }
  }
  let total = 0;
  for (const [pid, p] of procs) {
    let up = p.ppid;
    while (up > 1 && up !== process.pid) up = procs.get(up)?.ppid ?? 0;
    if (up === process.pid && pid !== process.pid) total += p.cpu;
  }
  return total;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function row(name, value, goal, ok) {
  console.log(`${name.padEnd(40)} ${value.padStart(14)}   goal ${goal.padEnd(22)} ${ok === null ? "" : ok ? "ok" : "MISSED"}`);
}

const rig = analysisRig();
await rig.start();
try {
  const tree = repository();
  const sources = Object.keys(tree).filter((p) => p.endsWith(".rs"));
  const lines = sources.reduce((n, p) => n + tree[p].split("\n").length - 1, 0);
  console.log(`${sources.length} sources, ${lines.toLocaleString("en")} lines; medians of ${RUNS} runs`);
  const results = { 1: [], 4: [] };
  for (let i = 0; i < RUNS; i += 1) {
    for (const readers of [1, 4]) {
      const cpu = descendantsCpu();
      const wall = performance.now();
      // The readers' ports go to them straight, as the report page hands them.
      const { messages } = await rig.run("bench/wide", tree, { readers, direct: true });
      const done = final(messages);
      if (done.type !== "done") throw new Error(`the analysis with ${readers} failed: ${done.message}`);
      results[readers].push({ ...done, cpu: descendantsCpu() - cpu, wall: (performance.now() - wall) / 1000 });
    }
  }
  const ms = (k) => median(results[k].map((d) => d.ms));
  const held = (k) => median(results[k].map((d) => d.held));
  const fetch = (k) => median(results[k].map((d) => d.fetch));
  const mb = (b) => `${(b / 2 ** 20).toFixed(0)} MiB`;
  row("one instance: ms", `${ms(1)} ms`, "", null);
  row("one instance: fetch", `${fetch(1)} ms`, "", null);
  row("one instance: held", mb(held(1)), "", null);
  row("four readers: ms", `${ms(4)} ms`, `at most 0.6x (${Math.round(0.6 * ms(1))} ms)`, ms(4) <= 0.6 * ms(1));
  row("four readers: fetch", `${fetch(4)} ms`, "", null);
  row("four readers: largest held", mb(held(4)), `at most half (${mb(held(1) / 2)})`, held(4) <= held(1) / 2);
  row("four readers: coordinator held", mb(median(results[4].map((d) => d.folding))), "", null);
  // Processor time against the time it took: how many cores the browser
  // was given. Four readers gain only where it is given more than one.
  for (const k of [1, 4])
    row(`${k === 1 ? "one instance" : "four readers"}: processor time`, `${median(results[k].map((d) => d.cpu)).toFixed(1)} s`, `over ${median(results[k].map((d) => d.wall)).toFixed(1)} s`, null);
  const steps = results[4].at(-1).steps;
  console.log(`four readers' steps (last run): ${Object.entries(steps).map(([k, v]) => `${k} ${v}`).join(", ")}`);
} finally {
  await rig.stop();
}
