// The desktop's re-score after an edit of one line, against its first score
// of the same tree: "scan_tree" then "score_tree" with the tree id it gave,
// as the page calls them. Usage: bench_rescan [DIR...]; without directories
// it runs on the generated workspace of about 200,000 lines (bench_scan
// --make writes it) and the largest workspace of shared/corpus beside the
// checkout. Each tree is copied to a fresh temporary directory per round, so
// its first score finds nothing kept, and left alone for a few seconds first,
// as a tree is when it is opened: files written just before a read are read
// again by the next one. Three rounds, medians:
//   first ms    the first scan_tree + score_tree of the copy
//   rescan ms   the same after one line of one source file was edited
//   ratio       rescan / first; goal at most 0.1
//   cpu ms      the process's CPU time, all threads, of the first and of
//               the rescan, and their ratio: on a loaded machine this holds
//               where the clock times do not
//   as fresh    whether every rescan's report was a fresh scan's, ms aside
//   load        the one-minute load average when the row was done

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <time.h>

#include <fmt/format.h>

#include "app/score/score.hpp"
#include "app/tree/tree.hpp"
#include "bench_corpus/corpus.hpp"
#include "jeq_scan/scan.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
  std::ranges::sort(v);
  return v.empty() ? -1 : v[v.size() / 2];
}

double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Timed {
  double ms = 0, cpu_ms = 0;
  app_lib::score::Score score;
};

// scan_tree, then score_tree with its id: the milliseconds of both and the
// score, or nothing when one failed.
std::optional<Timed> score_once(const std::string& root) {
  const auto start = Clock::now();
  const double cpu_start = cpu_ms();
  const auto tree = app_lib::tree::scan_tree(root, false);
  if (!tree) {
    fmt::print(stderr, "{}: {}\n", root, tree.error());
    return std::nullopt;
  }
  auto score = app_lib::score::of(root, tree->id);
  if (!score) {
    fmt::print(stderr, "{}: {}\n", root, score.error());
    return std::nullopt;
  }
  return Timed{std::chrono::duration<double, std::milli>(Clock::now() - start).count(), cpu_ms() - cpu_start,
               std::move(*score)};
}

// Whether a score's report is the one a scan from nothing gives, ms aside.
bool as_fresh(const std::string& root, const app_lib::score::Score& score) {
  auto fresh = jeq_scan::tree(root, score.rules, jeq_scan::Quote::lines);
  if (!fresh) return false;
  auto reused = score.report;
  reused["scan"].erase("ms");
  fresh->report["scan"].erase("ms");
  return reused == fresh->report;
}

// The source file of middling size: neither the one the scan spends most
// on nor a trivial one.
fs::path middle_source(const fs::path& root) {
  std::vector<std::pair<std::uintmax_t, fs::path>> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file() && entry.path().extension() == ".rs") files.emplace_back(entry.file_size(), entry.path());
  std::ranges::sort(files);
  return files.empty() ? fs::path() : files[files.size() / 2].second;
}

// Appends a comment to the file's first line: one line edited, none added.
void edit_one_line(const fs::path& file, int round) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string s = text.str();
  s.insert(std::min(s.find('\n'), s.size()), " // edited " + std::to_string(round));
  std::ofstream(file, std::ios::binary | std::ios::trunc) << s;
}

void row(const bench_corpus::Corpus& corpus) {
  std::vector<double> firsts, rescans, first_cpus, rescan_cpus;
  bool same = true;
  for (int round = 0; round < 3; ++round) {
    const fs::path copy = fs::temp_directory_path() / fmt::format("jeq-rescan-{}-{}", corpus.name, round);
    fs::remove_all(copy);
    fs::copy(corpus.root, copy, fs::copy_options::recursive);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const auto first = score_once(copy.string());
    const fs::path file = middle_source(copy);
    std::optional<Timed> rescan;
    if (first && !file.empty()) {
      edit_one_line(file, round);
      rescan = score_once(copy.string());
    }
    if (rescan) same = same && as_fresh(copy.string(), rescan->score);
    fs::remove_all(copy);
    if (!first || !rescan) return;
    firsts.push_back(first->ms);
    rescans.push_back(rescan->ms);
    first_cpus.push_back(first->cpu_ms);
    rescan_cpus.push_back(rescan->cpu_ms);
  }
  const double first = median(firsts), rescan = median(rescans);
  const double first_cpu = median(first_cpus), rescan_cpu = median(rescan_cpus);
  fmt::print("| {} | {:.0f} | {:.0f} | {:.3f} | 0.1 | {:.0f} | {:.0f} | {:.3f} | {} | {:.0f} |\n", corpus.name, first,
             rescan, rescan / first, first_cpu, rescan_cpu, rescan_cpu / first_cpu, same ? "yes" : "NO",
             bench_corpus::load_average());
  std::fflush(stdout);
}

// The largest workspace of shared/corpus beside the checkout, or beside a
// folder above it (a worktree), by bytes of Rust source.
std::optional<bench_corpus::Corpus> largest_shared() {
  for (fs::path dir = fs::path(JEQ_SOURCE_DIR).parent_path(); !dir.empty(); dir = dir.parent_path()) {
    const fs::path corpus = dir / "shared" / "corpus";
    if (fs::is_directory(corpus)) {
      std::optional<bench_corpus::Corpus> best;
      std::uintmax_t best_bytes = 0;
      for (const auto& workspace : fs::directory_iterator(corpus)) {
        if (!workspace.is_directory()) continue;
        std::uintmax_t bytes = 0;
        for (const auto& entry : fs::recursive_directory_iterator(workspace.path()))
          if (entry.is_regular_file() && entry.path().extension() == ".rs") bytes += entry.file_size();
        if (bytes > best_bytes) {
          best_bytes = bytes;
          best = bench_corpus::Corpus{workspace.path().filename().string(), workspace.path().string()};
        }
      }
      return best;
    }
    if (dir == dir.root_path()) break;
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<bench_corpus::Corpus> corpora;
  std::optional<bench_corpus::Corpus> made;
  for (int i = 1; i < argc; ++i) corpora.push_back({fs::path(argv[i]).filename().string(), argv[i]});
  if (corpora.empty()) {
    made = bench_corpus::generated(200'000);
    made->name = "generated";
    corpora.push_back(*made);
    if (auto shared = largest_shared()) corpora.push_back(*shared);
  }
  fmt::print(
      "| tree | first ms | rescan ms | rescan / first | goal | first cpu ms | rescan cpu ms | cpu ratio | as fresh | load |\n"
      "|---|---|---|---|---|---|---|---|---|---|\n");
  std::fflush(stdout);
  for (const auto& corpus : corpora) row(corpus);
  if (made) fs::remove_all(made->root);
  return 0;
}
