// The report's analysis over four readers, each export body built natively
// and run one after another on one core: the readers' gather and emit, the
// coordinator's merge, and the fold of the readers' fact text that the
// coordinator does alone, step by step, in processor time; beside it one
// instance's dataset of the same files. The tree: JEQ_FOLD_DIR, else a
// generated workspace of 500,000 lines; JEQ_FOLD_OUT, when set, names a file
// for the folded dataset (before its findings are quoted), to compare builds.
// `cmake --build build/native --target bench_fold && build/native/bin/bench_fold`
#include <benchmark/benchmark.h>

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_corpus/corpus.hpp"
#include "jeq_vfs/vfs.hpp"
#include "jeq_wasm/cells.hpp"

namespace jeq_wasm {
void expect(std::uint32_t) {}
void tick() {}
}  // namespace jeq_wasm

namespace {

constexpr std::size_t readers = 4;

// Processor time of this thread, so that a machine busy with other work
// skews the figures less.
struct Clock {
  using time_point = double;
  static double now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
  }
};
double since(double start) { return Clock::now() - start; }

bool source(const std::string& path) { return path.ends_with(".rs"); }

struct Split {
  std::vector<const std::string*> manifests;
  std::vector<std::vector<const std::string*>> slices;
};

// The coordinator's slicing: consecutive runs of the sources in path order.
Split split(const jeq_vfs::Vfs& snapshot) {
  Split out;
  std::vector<const std::string*> sources;
  for (const auto& [path, file] : snapshot.files) (source(path) ? sources : out.manifests).push_back(&path);
  const std::size_t n = sources.size();
  for (std::size_t i = 0; i < readers; ++i)
    out.slices.emplace_back(sources.begin() + long(i * n / readers), sources.begin() + long((i + 1) * n / readers));
  return out;
}

void load(const jeq_vfs::Vfs& snapshot, const Split& split, const std::vector<const std::string*>& files) {
  jeq_wasm::reset("bench");
  for (const auto* path : split.manifests) jeq_wasm::add_file(*path, snapshot.files.at(*path).text);
  for (const auto* path : files) jeq_wasm::add_file(*path, snapshot.files.at(*path).text);
}

void fold(benchmark::State& state, const std::string& root) {
  const auto snapshot = jeq_vfs::from_dir(root);
  const auto parts = split(snapshot);
  {
    std::vector<const std::string*> all;
    for (const auto& slice : parts.slices) all.insert(all.end(), slice.begin(), slice.end());
    load(snapshot, parts, all);
    const auto start = Clock::now();
    benchmark::DoNotOptimize(jeq_wasm::dataset("bench", ""));
    state.counters["alone_ms"] = since(start);
  }
  jeq_wasm::reset("bench");
  for (const auto* path : parts.manifests) jeq_wasm::add_file(*path, snapshot.files.at(*path).text);
  for (const auto& slice : parts.slices)
    for (const auto* path : slice) jeq_wasm::add_file(*path, "");
  const std::string metadata = jeq_wasm::manifests();

  double gather = 0, merge = 0, emit = 0, fold_add = 0, fold_done = 0, bytes = 0;
  std::string dataset;
  for (auto _ : state) {
    std::vector<std::string> summaries;
    for (const auto& slice : parts.slices) {
      load(snapshot, parts, slice);
      const auto start = Clock::now();
      summaries.push_back(jeq_wasm::gather(metadata));
      gather += since(start);
    }
    auto start = Clock::now();
    jeq_wasm::merge_reset();
    for (const auto& summary : summaries) (void)jeq_wasm::merge_add(summary);
    const std::string shared = jeq_wasm::merge_done();
    merge += since(start);
    // One instance holds one reader's state at a time here, so each reader
    // gathers again before it emits.
    std::vector<std::string> streams;
    for (const auto& slice : parts.slices) {
      load(snapshot, parts, slice);
      (void)jeq_wasm::gather(metadata);
      start = Clock::now();
      streams.push_back(jeq_wasm::emit(shared));
      emit += since(start);
      bytes += double(streams.back().size());
    }
    start = Clock::now();
    jeq_wasm::fold_reset();
    for (const auto& stream : streams) (void)jeq_wasm::fold_add(stream);
    fold_add += since(start);
    start = Clock::now();
    dataset = jeq_wasm::fold_done("bench", "");
    fold_done += since(start);
  }
  const double runs = double(state.iterations());
  state.counters["gather_ms"] = gather / runs;
  state.counters["merge_ms"] = merge / runs;
  state.counters["emit_ms"] = emit / runs;
  state.counters["facts_mib"] = bytes / runs / (1024 * 1024);
  state.counters["fold_add_ms"] = fold_add / runs;
  state.counters["fold_done_ms"] = fold_done / runs;
  if (const char* out = std::getenv("JEQ_FOLD_OUT"); out != nullptr && *out != '\0') {
    if (FILE* file = std::fopen(out, "wb")) {
      std::fwrite(dataset.data(), 1, dataset.size(), file);
      std::fclose(file);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* given = std::getenv("JEQ_FOLD_DIR");
  bench_corpus::Corpus corpus;
  if (given != nullptr && *given != '\0') corpus = {"given", given};
  else corpus = bench_corpus::generated(500'000);
  benchmark::RegisterBenchmark(("Fold/" + corpus.name).c_str(), fold, corpus.root)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (given == nullptr || *given == '\0') std::filesystem::remove_all(corpus.root);
  return 0;
}
