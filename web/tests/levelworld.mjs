// Stored histories and datasets for the report's level views: a timeline in
// the store with dated commits, datasets under some of them, and a dataset
// with something of everything the levels draw.
import { dataset, repository } from "./reportrig.mjs";

// `docs[i]` is stored under the i-th commit, oldest first; null stores none.
// Twenty commits, so the report asks GitHub for no newer ones. Answers the
// commits' short forms, oldest first.
export function storeHistory(r, repo, docs, count = 20) {
  const commits = Array.from({ length: count }, (_, i) => {
    const sha = (i + 1).toString(16).padStart(2, "0").repeat(20);
    return { sha, short: sha.slice(0, 8), subject: `change ${i + 1}`, author: "Ann", date: `2026-01-${String(i + 1).padStart(2, "0")}T10:00:00Z`, lines: 0, scores: {}, delta: {} };
  });
  r.w.repos[repo] = repository(repo);
  r.w.store[`/store/${repo}/index.json`] = { repo, branch: "main", remote: `https://github.com/${repo}`, commits_url: "", generated: "", commits };
  docs.forEach((doc, i) => {
    if (doc) r.w.store[`/store/${repo}/${commits[i].short}.json`] = doc;
  });
  return commits.map((c) => c.short);
}

// A dataset of the given packages ({name, deps, lines, files, ext, bins, eff}).
export function crates(repo, list) {
  const d = dataset(repo, { packages: 0 });
  d.packages = list.map((p) => ({ bins: [], deps: [], eff: {}, ext: 0, files: 1, lines: 100, id: `pkg:${p.name}`, ...p }));
  d.totals.lines = d.packages.reduce((s, p) => s + p.lines, 0);
  return d;
}

// `n` crates, each depending on up to two earlier ones.
export function crateWeb(repo, n) {
  return crates(
    repo,
    Array.from({ length: n }, (_, i) => ({ name: `crate-${i}`, lines: 100 + ((i * 37) % 900), deps: [i > 0 ? `crate-${Math.floor(i / 2)}` : null, i > 2 ? `crate-${i - 3}` : null].filter(Boolean) })),
  );
}

const effect = (k, to, more = {}) => ({ file: "crates/core/src/lib.rs", k, line: 1, pkg: "core", sym: "run", to, ...more });
const part = (base, owner, depth) => [base, owner, depth];

// Something of everything: effects of every way, crates of every size,
// files in and out of packages, types with and without fields, functions
// with nested parameter types and owners of every kind.
export function fullDataset(repo) {
  const d = crates(repo, [
    { name: "core", files: 2, lines: 10000, ext: 1, deps: ["util", "serde"], eff: { effect_net: 1, effect_fs: 4, unsafe_at: 1, effect_exec: 1, reads_env: 3, spawns: 2 } },
    { name: "util", files: 1, lines: 1 },
    { name: "cli", files: 1, lines: 500, deps: ["core", "util"], bins: ["jeq"], eff: { reads_env: 1 } },
  ]);
  d.files = [
    { eff: { spawns: 2, effect_fs: 1 }, id: "file:crates/core/src/lib.rs", lines: 6000, n: 40, path: "crates/core/src/lib.rs", pkg: "pkg:core" },
    { eff: { reads_env: 3 }, id: "file:crates/core/src/spawn.rs", lines: 4000, n: 12, path: "crates/core/src/spawn.rs", pkg: "pkg:core" },
    { eff: {}, id: "file:crates/util/src/lib.rs", lines: 1, n: 1, path: "crates/util/src/lib.rs", pkg: "pkg:util" },
    { eff: { reads_env: 1 }, id: "file:src/main.rs", lines: 500, n: 3, path: "src/main.rs", pkg: "pkg:cli" },
    { eff: {}, id: "file:build.rs", lines: 20, n: 1, path: "build.rs", pkg: null },
  ];
  d.effects = [
    effect("spawns", "sh", { via: "const", line: 10 }),
    effect("spawns", "<dynamic>", { via: "env", env: "CARGO,RUSTC", src: "cargo_path", file: "crates/core/src/spawn.rs", line: 44 }),
    effect("reads_env", "PATH"),
    effect("spawns", "sh", { via: "binding" }),
    effect("reads_env", "HOME"),
    effect("spawns", "<dynamic>", { via: "unresolved" }),
    effect("spawns", "git", { via: "fn", src: "git_bin", line: 7 }),
    effect("reads_env", "<dynamic>"),
    effect("spawns", "<dynamic>", { via: "literal" }),
    effect("spawns", "make", { via: "unresolved", line: 9 }),
    effect("reads_env", "PATH"),
    effect("reads_env", "HOME"),
    effect("reads_env", "PATH"),
    effect("effect_fs", "fs"),
  ];
  d.types = [
    { fields: [["name", "String"], ["jobs", "u32"], ["env", "Vec<String>"], ["root", "PathBuf"], ["quiet", "bool"]], file: "crates/core/src/lib.rs", id: "type:Config", k: "struct", lines: 20, name: "Config", pkg: "core", uses: 9 },
    { fields: [], file: "crates/core/src/spawn.rs", id: "type:Mode", k: "enum", lines: 5, name: "Mode", pkg: "core", uses: 0 },
    { fields: [["inner", "u8"]], file: "crates/util/src/lib.rs", id: "type:Small", k: "struct", lines: 3, name: "Small", pkg: "util", uses: 2 },
    { fields: [["v", "u64"]], file: "src/main.rs", id: "type:cli::Config", k: "struct", lines: 4, name: "Config", pkg: "cli", uses: 2 },
    { fields: [], file: null, id: "type:Loose", k: "type", lines: 0, name: "Loose", pkg: null, uses: 1 },
  ];
  d.functions = [
    {
      eff: ["effect_exec", "spawns"],
      file: "crates/core/src/lib.rs",
      id: "sym:run",
      k: "fn",
      lines: 30,
      name: "run",
      p: [
        ["ctx", "Arc<Mutex<State>>", [part("Arc", null, 0), part("Mutex", "~", 1), part("State", "core", 2)]],
        ["mode", "Mode", [part("Mode", "core", 0)]],
      ],
      pkg: "core",
      r: ["Result<(), String>", [part("Result", null, 0), part("String", null, 1)]],
    },
    { eff: [], file: "crates/util/src/lib.rs", id: "sym:pack", k: "fn", lines: 8, name: "pack", p: [["a", "u8", [part("u8", null, 0)]], ["b", "u8", [part("u8", null, 0)]], ["c", "Small", [part("Small", "util", 0)]]], pkg: "util", r: null },
    { eff: ["reads_env"], file: null, id: "sym:main", k: "fn", lines: 4, name: "main", p: [], pkg: "cli", r: null },
  ];
  d.totals = { ...d.totals, functions: 1234, notable: 3, types: 5 };
  return d;
}

// A dataset without any of it.
export function emptyDataset(repo) {
  return crates(repo, []);
}
