// A whole extraction over a generated repository, beside a bare tree-sitter
// parse of the same files: the ratio is the cost above parsing.
#include <benchmark/benchmark.h>
#include <tree_sitter/api.h>

#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/os/parallel/parallel.hpp"
#include "jeq_vfs/vfs.hpp"
#include "jeq_rust/run.hpp"
#include "rust/syntax/language.hpp"
#include "rust/syntax/tree.hpp"

namespace {

std::string source_file(int package, int file) {
  std::string s = fmt::format("//! Module {} of package {}.\nuse std::collections::HashMap;\n\n", file, package);
  for (int f = 0; f < 20; ++f) {
    s += fmt::format(
        "/// Does thing {0}.\n#[inline]\npub fn thing_{0}(input: &str, map: &mut HashMap<String, u64>) -> Result<u64, "
        "String> {{\n    let key = format!(\"{{}}-{0}\", input);\n    let n = map.entry(key).or_insert(0);\n"
        "    *n += {0};\n    if *n > 100 {{ return Err(\"too big\".to_string()); }}\n    Ok(*n)\n}}\n\n",
        f);
  }
  s += "pub struct Holder<T> {\n    pub items: Vec<T>,\n    count: usize,\n}\n\n"
       "impl<T: Clone> Holder<T> {\n    pub fn push(&mut self, t: T) { self.items.push(t); self.count += 1; }\n}\n\n"
       "#[cfg(test)]\nmod tests {\n    use super::*;\n    #[test]\n    fn works() { assert_eq!(thing_1(\"a\", &mut "
       "HashMap::new()), Ok(1)); }\n}\n";
  return s;
}

// 40 packages of 25 files each in a virtual workspace.
const jeq_vfs::Vfs& repository() {
  static const jeq_vfs::Vfs repo = [] {
    jeq_vfs::Vfs v("bench");
    v.insert("Cargo.toml", "[workspace]\nmembers = [\"crates/*\"]\n");
    for (int p = 0; p < 40; ++p) {
      const std::string dir = fmt::format("crates/pkg-{}", p);
      v.insert(dir + "/Cargo.toml", fmt::format("[package]\nname = \"pkg-{}\"\nversion = \"0.1.0\"\n[dependencies]\n"
                                                "serde = \"1\"\npkg-{} = {{ path = \"../pkg-{}\" }}\n",
                                                p, (p + 1) % 40, (p + 1) % 40));
      v.insert(dir + "/src/lib.rs", source_file(p, 0));
      for (int f = 1; f < 25; ++f) v.insert(fmt::format("{}/src/m{}.rs", dir, f), source_file(p, f));
    }
    return v;
  }();
  return repo;
}

std::size_t source_bytes() {
  std::size_t n = 0;
  for (const auto& [path, entry] : repository().files)
    if (path.ends_with(".rs")) n += entry.text.size();
  return n;
}

std::size_t source_files() {
  std::size_t n = 0;
  for (const auto& [path, entry] : repository().files) n += path.ends_with(".rs");
  return n;
}

void report(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source_bytes()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * source_files()));  // files/s
}

// tree-sitter alone: each tree freed before the next file is parsed.
void parse_all(TSParser* parser) {
  for (const auto& [path, entry] : repository().files) {
    if (!path.ends_with(".rs")) continue;
    TSTree* tree = ts_parser_parse_string(parser, nullptr, entry.text.data(), std::uint32_t(entry.text.size()));
    benchmark::DoNotOptimize(tree);
    ts_tree_delete(tree);
  }
}

struct BareParser {
  BareParser() : parser(ts_parser_new()) { ts_parser_set_language(parser, jeq_rust::syntax::rust_language()); }
  ~BareParser() { ts_parser_delete(parser); }
  TSParser* parser;
};

void BM_BareParse(benchmark::State& state) {
  BareParser bare;
  for (auto _ : state) parse_all(bare.parser);
  report(state);
}
BENCHMARK(BM_BareParse)->Unit(benchmark::kMillisecond);

// The syntax layer's parse: every file read into its node table, all kept
// until the end as the extraction keeps them, none checked.
void BM_ParseKeepingTables(benchmark::State& state) {
  jeq_rust::syntax::Parser parser;
  for (auto _ : state) {
    std::vector<jeq_rust::syntax::Tree> trees;
    for (const auto& [path, entry] : repository().files)
      if (path.ends_with(".rs")) trees.push_back(std::move(*parser.parse_unchecked(entry.text)));
    benchmark::DoNotOptimize(trees);
  }
  report(state);
}
BENCHMARK(BM_ParseKeepingTables)->Unit(benchmark::kMillisecond);

void BM_Extract(benchmark::State& state) {
  for (auto _ : state) {
    std::string out;
    benchmark::DoNotOptimize(jeq_rust::extract::run(repository(), out));
  }
  report(state);
}
BENCHMARK(BM_Extract)->Unit(benchmark::kMillisecond);

// The same with the parsing spread over every core.
void BM_ExtractThreads(benchmark::State& state) {
  for (auto _ : state) {
    std::string out;
    benchmark::DoNotOptimize(jeq_rust::extract::run(repository(), out, app_lib::parallel::threads()));
  }
  report(state);
  state.counters["workers"] = double(app_lib::parallel::threads().workers);
}
BENCHMARK(BM_ExtractThreads)->Unit(benchmark::kMillisecond);

// Both in one loop, so that the ratio compares like with like.
void BM_ExtractOverParse(benchmark::State& state) {
  using clock = std::chrono::steady_clock;
  BareParser bare;
  clock::duration parse{}, extract{};
  for (auto _ : state) {
    const auto t0 = clock::now();
    parse_all(bare.parser);
    const auto t1 = clock::now();
    std::string out;
    benchmark::DoNotOptimize(jeq_rust::extract::run(repository(), out));
    extract += clock::now() - t1;
    parse += t1 - t0;
  }
  state.counters["ratio"] = std::chrono::duration<double>(extract) / std::chrono::duration<double>(parse);
}
BENCHMARK(BM_ExtractOverParse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
