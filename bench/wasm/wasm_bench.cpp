// The engine built for WebAssembly under node against the same export bodies
// built natively, one core each, on the scan benchmark's corpora: the time of
// one jeq_dataset (best of three, in each of three turns the two take), the
// native resident memory it adds at its peak against the module's memory
// afterwards (held), and their ratios.
// Times are processor time, so that a machine busy with other work skews
// them less; node's includes its compiler and collector threads.
// Goal: wasm_ms at most twice native_ms; each row prints ratio beside it
// (ratio_goal).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "bench_corpus/corpus.hpp"
#include "jeq_vfs/vfs.hpp"
#include "jeq_wasm/cells.hpp"

namespace jeq_wasm {
void expect(std::uint32_t) {}
void tick() {}
}  // namespace jeq_wasm

namespace {

double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void load(const jeq_vfs::Vfs& snapshot) {
  jeq_wasm::reset("bench");
  for (const auto& [path, file] : snapshot.files) jeq_wasm::add_file(path, file.text);
}

double native_ms(const jeq_vfs::Vfs& snapshot) {
  load(snapshot);
  double best = std::numeric_limits<double>::infinity();
  for (int round = 0; round < 3; ++round) {
    const double start = cpu_ms();
    benchmark::DoNotOptimize(jeq_wasm::dataset("bench", ""));
    best = std::min(best, cpu_ms() - start);
  }
  return best;
}

// The module's figures from node, over the snapshot written out as JSON.
nlohmann::json module_figures(const jeq_vfs::Vfs& snapshot) {
  nlohmann::json files = nlohmann::json::object();
  for (const auto& [path, file] : snapshot.files) files[path] = file.text;
  const auto dump = std::filesystem::temp_directory_path() / ("jeq-wasm-bench-" + std::to_string(getpid()) + ".json");
  std::ofstream(dump) << files.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  const char* module = std::getenv("JEQ_WASM_MODULE");
  const std::string command = std::string(JEQ_NODE) + " " JEQ_WASM_BENCH_SCRIPT " '" +
                              (module ? module : JEQ_WASM_MODULE) + "' '" + dump.string() + "'";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
  }
  std::filesystem::remove(dump);
  return nlohmann::json::parse(out, nullptr, false);
}

void dataset(benchmark::State& state, const bench_corpus::Corpus& corpus) {
  const auto snapshot = jeq_vfs::from_dir(corpus.root);
  // The two take turns, each figure the best of its turns: a core's speed
  // can drift by half over seconds here, and one turn each could hand a
  // slow stretch to either side.
  double native = std::numeric_limits<double>::infinity(), wasm = native;
  nlohmann::json figures;
  for (auto _ : state) {
    for (int turn = 0; turn < 3; ++turn) {
      native = std::min(native, native_ms(snapshot));
      figures = module_figures(snapshot);
      if (!figures.is_object() || !figures.contains("ms")) {
        state.SkipWithError("node could not run the module: is the wasm build there?");
        return;
      }
      wasm = std::min(wasm, figures["ms"].get<double>());
    }
  }
  const double peak = bench_corpus::added_peak_bytes([&] {
    load(snapshot);
    return !jeq_wasm::dataset("bench", "").empty();
  });
  const double held = figures["held"].get<double>();
  state.counters["files"] = double(snapshot.files.size());
  state.counters["native_ms"] = native;
  state.counters["wasm_ms"] = wasm;
  state.counters["ratio"] = wasm / native;
  state.counters["ratio_goal"] = 2;  // at most
  state.counters["compile_ms"] = figures["compile_ms"].get<double>();
  state.counters["native_peak_mib"] = peak / (1024 * 1024);
  state.counters["held_mib"] = held / (1024 * 1024);
}

}  // namespace

int main(int argc, char** argv) {
  auto corpora = bench_corpus::largest_local_crates(3);
  const auto made = bench_corpus::generated(50'000);
  corpora.insert(corpora.begin(), made);
  for (const auto& corpus : corpora)
    benchmark::RegisterBenchmark(("Dataset/" + corpus.name).c_str(), dataset, corpus)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(made.root);
  return 0;
}
