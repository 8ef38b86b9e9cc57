// The whole extraction against the bare parse of the same files: the
// extraction should stay within twice the parse. The corpus is generated;
// JEQ_BENCH_RUST_DIR names a real repository to use instead.
#include <cstdlib>
#include <expected>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "jeq_vfs/vfs.hpp"
#include "rust/extract/run.hpp"
#include "rust/syntax/tree.hpp"

namespace {

// Names carry the item number, so the 40 rounds declare no struct or enum twice within one file.
// The file number goes into the use line alone: for f = 7 it reads crate::m7::Thing, and the rest
// of the text is the same for every f.
std::string generated_file(int f) {
  std::string s = "use std::collections::HashMap;\nuse crate::m" + std::to_string(f) + "::Thing as T;\n\n";
  for (int i = 0; i < 40; ++i) {
    const std::string n = std::to_string(i);
    s += "/// Item " + n + ".\n#[derive(Debug, Clone)]\npub struct S" + n + "<'a, T> { name: &'a str, items: Vec<(T, u32)>, map: HashMap<String, Vec<u8>> }\n";
    s += "impl<'a, T: Clone + Send> S" + n + "<'a, T> {\n";
    s += "    pub fn get(&self, key: &str, n: usize) -> Option<&Vec<u8>> {\n";
    s += "        let v = self.map.get(key)?;\n        if v.len() > n { return None; }\n";
    s += "        for (t, k) in self.items.iter() { let _ = (t.clone(), k + 1); }\n";
    s += "        unsafe { std::ptr::read(&v) };\n        Some(v)\n    }\n}\n";
    s += "unsafe impl<'a, T: Send> Send for S" + n + "<'a, T> {}\n";
    s += "pub enum E" + n + " { A, B(u8, String), C { x: i64, y: Option<Box<E" + n + ">> } }\n\n";
  }
  // Added once after the loop, since a second tests module in the same file would clash with the
  // first.
  s += "#[cfg(test)]\nmod tests {\n    #[test]\n    fn t() { assert_eq!(1 + 1, 2); }\n}\n";
  return s;
}

// Both benchmarks and source_bytes read this one snapshot, so their rates are over the same files.
// It is built on the first call and then kept until the program ends.
const jeq_vfs::Vfs& corpus() {
  static const jeq_vfs::Vfs snapshot = [] {
    if (const char* dir = std::getenv("JEQ_BENCH_RUST_DIR")) return jeq_vfs::from_dir(dir);
    jeq_vfs::Vfs v("bench");
    v.insert("Cargo.toml", "[package]\nname = \"bench\"\nversion = \"0.1.0\"\n");
    v.insert("src/lib.rs", "pub mod m0;\n");
    for (int f = 0; f < 200; ++f) v.insert("src/m" + std::to_string(f) + ".rs", generated_file(f));
    return v;
  }();
  return snapshot;
}

// Counts just the files BM_Parse parses: in the generated corpus lib.rs and the 200 modules, but
// not Cargo.toml.
std::size_t source_bytes() {
  std::size_t n = 0;
  for (const auto& [path, entry] : corpus().files)
    if (path.ends_with(".rs")) n += entry.text.size();
  return n;
}

// Every tree is kept until the last file is parsed, as the extraction must.
void BM_Parse(benchmark::State& state) {
  jeq_rust::syntax::Parser parser;
  for (auto _ : state) {
    // Declared inside the loop, so freeing the trees is part of each iteration's time, while the
    // parser above is set up once outside it.
    std::vector<std::expected<jeq_rust::syntax::Tree, std::string>> trees;
    for (const auto& [path, entry] : corpus().files)
      if (path.ends_with(".rs")) trees.push_back(parser.parse(entry.text));
    benchmark::DoNotOptimize(trees);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source_bytes()));
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);

void BM_Extract(benchmark::State& state) {
  for (auto _ : state) {
    // A new string per iteration, so no run starts with the output or the capacity of the one
    // before.
    std::string out;
    benchmark::DoNotOptimize(jeq_rust::extract::run(corpus(), out));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source_bytes()));
}
BENCHMARK(BM_Extract)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
