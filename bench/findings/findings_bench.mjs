// The findings of every rule on each real workspace beside the checkout
// (shared/corpus/), one row per workspace and rule, so that two builds'
// totals can be compared with diff. Every workspace is measured against the
// built-in standard, whatever project file lies above it.
//   node bench/findings/findings_bench.mjs [--jeqdev PATH] [DIR...]
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const checkout = resolve(here, "../..");

// shared/corpus beside the checkout, or beside a folder above it (a worktree).
function corpus() {
  for (let dir = dirname(checkout); ; dir = dirname(dir)) {
    const c = join(dir, "shared", "corpus");
    if (existsSync(c)) return c;
    if (dir === dirname(dir)) return null;
  }
}

const args = process.argv.slice(2);
let jeqdev = join(checkout, "build/native/bin/jeqdev");
const dirs = [];
for (let i = 0; i < args.length; i++) {
  if (args[i] === "--jeqdev") jeqdev = resolve(args[++i]);
  else dirs.push(resolve(args[i]));
}
if (dirs.length === 0) {
  const c = corpus();
  if (!c) {
    console.error("no shared/corpus beside the checkout: name the workspaces");
    process.exit(1);
  }
  for (const name of readdirSync(c).sort()) if (statSync(join(c, name)).isDirectory()) dirs.push(join(c, name));
}

const work = mkdtempSync(join(tmpdir(), "jeq-findings-"));
const config = join(work, "jeq.json");
writeFileSync(config, '{"version": 1}\n');
try {
  console.log(["workspace", "rule", "findings"].join("\t"));
  for (const dir of dirs) {
    const out = execFileSync(jeqdev, ["measure", dir, "--config", config], { maxBuffer: 1 << 30, encoding: "utf8" });
    const { rules } = JSON.parse(out);
    let total = 0;
    for (const id of Object.keys(rules).sort()) {
      console.log([basename(dir), id, rules[id].findings.length].join("\t"));
      total += rules[id].findings.length;
    }
    console.log([basename(dir), "(all)", total].join("\t"));
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}
