// Tree scan of a Git repository of 50,000 source files, made on first use:
// a first scan (every file hashed) and a rescan with nothing changed (blob
// ids reused from the cache). Reported as milliseconds per 10,000 files.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/os/git/run.hpp"
#include "app/tree/tree.hpp"

namespace {

namespace fs = std::filesystem;

// At 500 files to a crate directory, this makes 100 directories, crate0 to crate99.
constexpr int kFiles = 50'000;

// The static is filled on the first call, so both benchmarks scan the same repository and neither
// times its creation: each calls this before its loop.
const fs::path& repository() {
  static const fs::path root = [] {
    std::string tmpl = (fs::temp_directory_path() / "jeq-bench-tree-XXXXXX").string();
    fs::path dir = mkdtemp(tmpl.data());
    // Must come before the first git run, so that the user's global configuration cannot change
    // the result; the commit below therefore brings its own name and email.
    setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
    app_lib::git::run(dir, {"init", "-q", "-b", "main"});
    for (int i = 0; i < kFiles; ++i) {
      fs::path file = dir / ("crate" + std::to_string(i / 500)) / "src" / ("m" + std::to_string(i) + ".rs");
      // Only the first file of each 500 makes the directory: file 500 creates crate1/src, and 501
      // to 999 rely on it.
      if (i % 500 == 0) fs::create_directories(file.parent_path());
      std::ofstream out(file);
      // About 1.5 KB, a small but ordinary source file.
      for (int line = 0; line < 30; ++line) out << "pub fn f" << i << "_" << line << "() -> u32 { " << line << " * 3 + 1 }\n";
    }
    app_lib::git::run(dir, {"add", "-A"});
    app_lib::git::run(dir, {"-c", "user.name=b", "-c", "user.email=b@example.com", "commit", "-q", "-m", "b"});
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(root, ec);
    });
    return dir;
  }();
  return root;
}

using Clock = std::chrono::steady_clock;

// Takes the time summed over all iterations, so call it after the loop. Three scans of 50,000
// files in 6 s give 2,000 ms each, or 400 ms per 10,000 files.
void report(benchmark::State& state, std::size_t files, Clock::duration spent) {
  double ms = std::chrono::duration<double, std::milli>(spent).count() / static_cast<double>(state.iterations());
  state.counters["files"] = static_cast<double>(files);
  state.counters["ms_per_10k_files"] = files == 0 ? 0.0 : ms * 10'000.0 / static_cast<double>(files);
}

void BM_FirstScan(benchmark::State& state) {
  const std::string root = repository().string();
  std::size_t files = 0;
  Clock::duration spent{};
  for (auto _ : state) {
    // Before each scan and outside the clock, so that no iteration profits from the one before.
    app_lib::tree::forget();
    auto start = Clock::now();
    auto tree = app_lib::tree::scan(root);
    spent += Clock::now() - start;
    files = tree ? tree->entries.size() : 0;
    benchmark::DoNotOptimize(files);
  }
  report(state, files, spent);
}

void BM_UnchangedRescan(benchmark::State& state) {
  const std::string root = repository().string();
  app_lib::tree::forget();
  // This untimed scan fills the cache that the timed ones reuse, and gives the file count.
  auto first = app_lib::tree::scan(root);
  std::size_t files = first ? first->entries.size() : 0;
  Clock::duration spent{};
  for (auto _ : state) {
    auto start = Clock::now();
    auto tree = app_lib::tree::scan(root);
    spent += Clock::now() - start;
    benchmark::DoNotOptimize(tree);
  }
  report(state, files, spent);
}

BENCHMARK(BM_FirstScan)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UnchangedRescan)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
