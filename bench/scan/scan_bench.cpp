// The whole scan (snapshot, extraction, measurement, report, quotes) against
// a bare tree-sitter parse of the same Rust files, on a generated workspace
// and on the largest crates of the local Cargo registry. Counters per corpus:
// files, lines, scan_ms, parse_ms, ratio (scan / parse), peak_mib (resident
// memory the scan adds, in a child process) and peak_x (that over the
// source bytes), serially and with the parsing spread over every core.
// Goals: ratio at most 1.5, peak_x at most 10.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>

#include <tree_sitter/api.h>

#include "app/os/parallel/parallel.hpp"
#include "bench_corpus/corpus.hpp"
#include "jeq_scan/scan.hpp"
#include "jeq_vfs/vfs.hpp"

extern "C" const TSLanguage* tree_sitter_rust();

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Best of three: every .rs file of the snapshot parsed once.
double bare_parse_ms(const jeq_vfs::Vfs& snapshot) {
  double best = std::numeric_limits<double>::infinity();
  TSParser* parser = ts_parser_new();
  ts_parser_set_language(parser, tree_sitter_rust());
  for (int round = 0; round < 3; ++round) {
    const auto start = Clock::now();
    for (const auto& [path, file] : snapshot.files) {
      if (!path.ends_with(".rs")) continue;
      TSTree* tree = ts_parser_parse_string(parser, nullptr, file.text.data(), std::uint32_t(file.text.size()));
      benchmark::DoNotOptimize(tree);
      ts_tree_delete(tree);
    }
    best = std::min(best, ms_since(start));
  }
  ts_parser_delete(parser);
  return best;
}

void whole_scan(benchmark::State& state, const bench_corpus::Corpus& corpus, const jeq_rust::extract::Parallel* parallel) {
  const auto snapshot = jeq_vfs::from_dir(corpus.root);
  double source_bytes = 0;
  for (const auto& [path, file] : snapshot.files) source_bytes += double(file.text.size());
  const double peak = bench_corpus::added_peak_bytes(
      [&] { return jeq_scan::tree(corpus.root, std::nullopt, true, *parallel).has_value(); });
  double scan_ms = 0, lines = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const auto scanned = jeq_scan::tree(corpus.root, std::nullopt, true, *parallel);
    scan_ms += ms_since(start);
    if (!scanned) {
      state.SkipWithError(scanned.error().c_str());
      return;
    }
    lines = double(scanned->lines);
    benchmark::DoNotOptimize(scanned->report);
  }
  scan_ms /= double(state.iterations());
  const double parse_ms = bare_parse_ms(snapshot);
  state.counters["files"] = double(snapshot.files.size());
  state.counters["lines"] = lines;
  state.counters["scan_ms"] = scan_ms;
  state.counters["parse_ms"] = parse_ms;
  state.counters["ratio"] = scan_ms / parse_ms;
  state.counters["peak_mib"] = peak / (1024 * 1024);
  state.counters["peak_x"] = peak / source_bytes;
  state.counters["workers"] = double(parallel->workers);
}

}  // namespace

int main(int argc, char** argv) {
  auto corpora = bench_corpus::largest_local_crates(3);
  const auto made = bench_corpus::generated(200'000);
  corpora.insert(corpora.begin(), made);
  // The serial scan, then the same with the parsing spread over every core
  // (the bare parse it is held to stays serial).
  for (const auto& [name, parallel] : {std::pair{"WholeScan/", &jeq_rust::extract::serial()},
                                       std::pair{"WholeScanThreads/", &app_lib::parallel::threads()}})
    for (const auto& corpus : corpora)
      benchmark::RegisterBenchmark((name + corpus.name).c_str(), whole_scan, corpus, parallel)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(3);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(made.root);
  return 0;
}
