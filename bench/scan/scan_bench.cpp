// The whole scan (snapshot, extraction, measurement, report, quotes) against
// a bare tree-sitter parse of the same Rust files and against cloc over the
// same tree. Usage: bench_scan [DIR...]; without directories it runs on the
// workspaces of shared/corpus beside the checkout and a generated workspace
// of about 200,000 lines. Prints one Markdown row per tree, each timing
// paired in the same run (best of three):
//   parse ms   every .rs file parsed once by a bare parser, one core
//   1 core     the scan on one core; x parse = that over the bare parse
//   N cores    the scan with every core lent; 1 / N = speed-up
//   cloc ms    cloc over the tree, if installed; cloc / N = how many times
//              the scan is faster
//   peak MiB   resident memory the scan on every core adds (in a child);
//              x src = that over the tree's Rust source bytes
// Goals: x parse at most 1.2, 1 / N at least 5, cloc / N at least 5, x src
// at most 10.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <tree_sitter/api.h>

#include "app/os/parallel/parallel.hpp"
#include "bench_corpus/corpus.hpp"
#include "jeq_scan/scan.hpp"
#include "jeq_vfs/vfs.hpp"

extern "C" const TSLanguage* tree_sitter_rust();

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

template <class F>
double best_of_three(F&& f) {
  double best = std::numeric_limits<double>::infinity();
  for (int round = 0; round < 3; ++round) {
    const auto start = Clock::now();
    if (!f()) return -1;
    best = std::min(best, ms_since(start));
  }
  return best;
}

bool bare_parse(const jeq_vfs::Vfs& snapshot) {
  TSParser* parser = ts_parser_new();
  ts_parser_set_language(parser, tree_sitter_rust());
  for (const auto& [path, file] : snapshot.files) {
    if (!path.ends_with(".rs")) continue;
    TSTree* tree = ts_parser_parse_string(parser, nullptr, file.text.data(), std::uint32_t(file.text.size()));
    ts_tree_delete(tree);
  }
  ts_parser_delete(parser);
  return true;
}

bool have_cloc() { return std::system("cloc --version >/dev/null 2>&1") == 0; }

std::string cell(double ms) { return ms < 0 ? "-" : fmt::format("{:.0f}", ms); }
std::string ratio(double a, double b) { return a < 0 || b <= 0 ? "-" : fmt::format("{:.2f}", a / b); }

void row(const bench_corpus::Corpus& corpus, bool cloc) {
  const auto snapshot = jeq_vfs::from_dir(corpus.root);
  double source_bytes = 0;
  for (const auto& [path, file] : snapshot.files)
    if (path.ends_with(".rs")) source_bytes += double(file.text.size());
  std::uint64_t lines = 0;
  const auto scan = [&](const jeq_rust::extract::Parallel& parallel) {
    return best_of_three([&] {
      const auto scanned = jeq_scan::tree(corpus.root, std::nullopt, jeq_scan::Quote::lines, parallel);
      if (!scanned) fmt::print(stderr, "{}: {}\n", corpus.root, scanned.error());
      if (scanned) lines = scanned->lines;
      return scanned.has_value();
    });
  };
  const double parse_ms = best_of_three([&] { return bare_parse(snapshot); });
  const double one_ms = scan(jeq_rust::extract::serial());
  const auto& threads = app_lib::parallel::threads();
  const double all_ms = scan(threads);
  const std::string quiet = "cloc --quiet '" + corpus.root + "' >/dev/null 2>&1";
  const double cloc_ms = cloc ? best_of_three([&] { return std::system(quiet.c_str()) == 0; }) : -1;
  const double peak = bench_corpus::added_peak_bytes(
      [&] { return jeq_scan::tree(corpus.root, std::nullopt, jeq_scan::Quote::lines, threads).has_value(); });
  fmt::print("| {} | {} | {} | {} | {} | {} | {} | {} | {} | {} | {:.0f} | {:.1f} |\n", corpus.name, lines,
             cell(parse_ms), cell(one_ms), ratio(one_ms, parse_ms), cell(all_ms), ratio(one_ms, all_ms),
             cell(cloc_ms), ratio(cloc_ms, all_ms), threads.workers, peak / (1024 * 1024), peak / source_bytes);
  std::fflush(stdout);
}

// shared/corpus beside the checkout, or beside a folder above it (a worktree).
std::vector<bench_corpus::Corpus> shared_corpus() {
  std::vector<bench_corpus::Corpus> out;
  for (fs::path dir = fs::path(JEQ_SOURCE_DIR).parent_path(); !dir.empty(); dir = dir.parent_path()) {
    const fs::path corpus = dir / "shared" / "corpus";
    if (fs::is_directory(corpus)) {
      for (const auto& entry : fs::directory_iterator(corpus))
        if (entry.is_directory()) out.push_back({entry.path().filename().string(), entry.path().string()});
      std::ranges::sort(out, {}, &bench_corpus::Corpus::name);
      break;
    }
    if (dir == dir.root_path()) break;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<bench_corpus::Corpus> corpora;
  std::optional<bench_corpus::Corpus> made;
  for (int i = 1; i < argc; ++i) corpora.push_back({fs::path(argv[i]).filename().string(), argv[i]});
  if (corpora.empty()) {
    corpora = shared_corpus();
    made = bench_corpus::generated(200'000);
    corpora.push_back(*made);
  }
  const bool cloc = have_cloc();
  fmt::print("| tree | lines | parse ms | 1 core ms | x parse | N cores ms | 1 / N | cloc ms | cloc / N | N | peak MiB | x src |\n");
  fmt::print("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  std::fflush(stdout);
  for (const auto& corpus : corpora) row(corpus, cloc);
  if (made) fs::remove_all(made->root);
  return 0;
}
