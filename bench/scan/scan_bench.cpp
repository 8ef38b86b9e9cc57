// The whole scan (snapshot, extraction, measurement, report, quotes) against
// a bare tree-sitter parse of the same Rust files and against cloc over the
// same tree. Usage: bench_scan [DIR...]; without directories it runs on the
// workspaces of shared/corpus beside the checkout, a generated workspace of
// about 200,000 lines and a package of one 10 MB file (its x src goal: at
// most 10). Prints one Markdown row per tree; the parses and
// the two scans take turns, five rounds, each figure is the median of its
// rounds and each ratio the median of the rounds' own ratios, so that a slow
// stretch of the machine weighs on both sides of one:
//   parse ms   every .rs file parsed once by a bare parser, one core
//   1 core     the scan on one core; x parse = that over the bare parse
//   cpu        the same two as CPU time of the thread that ran them, and
//              their ratio: on a machine others load too, this ratio holds
//              where the one of clock times does not
//   N cores    the scan with every core lent; 1 / N = speed-up; busy = the
//              process's CPU time over clock time, the cores it kept busy;
//              own cpu = the CPU time of the calling thread in it: what
//              stays serial plus its share as one of the workers
//   8p ms      the bare parse spread over 8 processes, the files dealt out
//              by size: what the machine itself gains from 8 cores; N / 8p =
//              the all-core scan over that
//   cloc ms    cloc over the tree, if installed; cloc / N = how many times
//              the scan is faster
//   peak MiB   resident memory the scan on every core adds, in a process
//              of its own; x src = that over the tree's Rust source bytes
//   load       the one-minute load average when the row was done
// Each goal stands in its column's heading.
// For a profiler: bench_scan --only parse|one|all DIR runs just that, five
// times; --only peak DIR prints just the peak MiB and x src of the tree; bench_scan --make DIR writes the generated workspace there, and
// --make-file DIR the package of one file.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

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

double cpu_ms(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The clock time, this thread's and the process's CPU time of one call.
struct Timing {
  double wall = -1, thread = -1, process = -1;
};

template <class F>
Timing timed(F&& f) {
  const auto start = Clock::now();
  const double thread = cpu_ms(CLOCK_THREAD_CPUTIME_ID), process = cpu_ms(CLOCK_PROCESS_CPUTIME_ID);
  if (!f()) return {};
  return {ms_since(start), cpu_ms(CLOCK_THREAD_CPUTIME_ID) - thread, cpu_ms(CLOCK_PROCESS_CPUTIME_ID) - process};
}

// The median of each part over the rounds; -1 when a round failed.
Timing median(std::vector<Timing> rounds) {
  Timing out;
  for (double Timing::*part : {&Timing::wall, &Timing::thread, &Timing::process}) {
    std::vector<double> v;
    for (const auto& t : rounds) v.push_back(t.*part);
    std::ranges::sort(v);
    out.*part = v.empty() || v.front() < 0 ? -1 : v[v.size() / 2];
  }
  return out;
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

// The Rust files dealt out over `processes` children by size, largest first
// to the least loaded, each child parsing its share.
bool bare_parse_processes(const jeq_vfs::Vfs& snapshot, std::size_t processes) {
  std::vector<const std::string*> texts;
  for (const auto& [path, file] : snapshot.files)
    if (path.ends_with(".rs")) texts.push_back(&file.text);
  std::ranges::sort(texts, std::greater<>{}, [](const std::string* t) { return t->size(); });
  std::vector<std::vector<const std::string*>> shares(processes);
  std::vector<std::size_t> load(processes, 0);
  for (const std::string* text : texts) {
    const auto least = std::size_t(std::ranges::min_element(load) - load.begin());
    shares[least].push_back(text);
    load[least] += text->size();
  }
  std::vector<pid_t> children;
  for (const auto& share : shares) {
    const pid_t child = fork();
    if (child < 0) break;
    if (child == 0) {
      TSParser* parser = ts_parser_new();
      ts_parser_set_language(parser, tree_sitter_rust());
      for (const std::string* text : share)
        ts_tree_delete(ts_parser_parse_string(parser, nullptr, text->data(), std::uint32_t(text->size())));
      ts_parser_delete(parser);
      _exit(0);
    }
    children.push_back(child);
  }
  bool ok = children.size() == processes;
  for (const pid_t child : children) {
    int status = 0;
    ok = waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
  }
  return ok;
}

// The peak of the scan on every core, in a process of its own: a fork of
// this one, once its pool has run, has none of the pool's threads and would
// scan on one.
double fresh_peak_bytes(const std::string& root) {
  const std::string command =
      fmt::format("'{}' --only peak-bytes '{}'", fs::read_symlink("/proc/self/exe").string(), root);
  std::FILE* out = popen(command.c_str(), "r");
  if (!out) return 0;
  double peak = 0;
  if (std::fscanf(out, "%lf", &peak) != 1) peak = 0;
  return pclose(out) == 0 ? peak : 0;
}

bool have_cloc() { return std::system("cloc --version >/dev/null 2>&1") == 0; }

std::string cell(double ms) { return ms < 0 ? "-" : fmt::format("{:.0f}", ms); }
std::string ratio(double a, double b) { return a < 0 || b <= 0 ? "-" : fmt::format("{:.2f}", a / b); }

// The median of a's part over b's, round by round.
std::string paired(const std::vector<Timing>& a, double Timing::*of_a, const std::vector<Timing>& b,
                   double Timing::*of_b) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i].*of_a < 0 || b[i].*of_b <= 0) return "-";
    ratios.push_back(a[i].*of_a / b[i].*of_b);
  }
  if (ratios.empty()) return "-";
  std::ranges::sort(ratios);
  return fmt::format("{:.2f}", ratios[ratios.size() / 2]);
}

void row(const bench_corpus::Corpus& corpus, bool cloc) {
  const auto snapshot = jeq_vfs::from_dir(corpus.root);
  double source_bytes = 0;
  for (const auto& [path, file] : snapshot.files)
    if (path.ends_with(".rs")) source_bytes += double(file.text.size());
  std::uint64_t lines = 0;
  const auto scan = [&](const jeq_rust::extract::Parallel& parallel) {
    return timed([&] {
      const auto scanned = jeq_scan::tree(corpus.root, std::nullopt, jeq_scan::Quote::lines, parallel);
      if (!scanned) fmt::print(stderr, "{}: {}\n", corpus.root, scanned.error());
      if (scanned) lines = scanned->lines;
      return scanned.has_value();
    });
  };
  const auto& threads = app_lib::parallel::threads();
  // Taking turns spreads a change in the machine's load over all three.
  std::vector<Timing> parses, spread_parses, ones, alls;
  for (int round = 0; round < 5; ++round) {
    parses.push_back(timed([&] { return bare_parse(snapshot); }));
    spread_parses.push_back(timed([&] { return bare_parse_processes(snapshot, 8); }));
    ones.push_back(scan(jeq_rust::extract::serial()));
    alls.push_back(scan(threads));
  }
  const Timing parse = median(parses), spread = median(spread_parses), one = median(ones), all = median(alls);
  std::vector<Timing> clocs;
  const std::string quiet = "cloc --quiet '" + corpus.root + "' >/dev/null 2>&1";
  for (int round = 0; cloc && round < 3; ++round) clocs.push_back(timed([&] { return std::system(quiet.c_str()) == 0; }));
  const double cloc_ms = cloc ? median(clocs).wall : -1;
  const double peak = fresh_peak_bytes(corpus.root);
  fmt::print(
      "| {} | {} | {} | {} | {} | {} | {} | {} | {} | {} | {} | {} | {} | {} | {} | {} | {} | {:.0f} | {:.1f} | {:.0f} |\n",
      corpus.name, lines, cell(parse.wall), cell(one.wall), paired(ones, &Timing::wall, parses, &Timing::wall),
      cell(parse.thread), cell(one.thread), paired(ones, &Timing::thread, parses, &Timing::thread), cell(all.wall),
      paired(ones, &Timing::wall, alls, &Timing::wall), paired(alls, &Timing::process, alls, &Timing::wall),
      cell(all.thread), cell(spread.wall), paired(alls, &Timing::wall, spread_parses, &Timing::wall), cell(cloc_ms),
      ratio(cloc_ms, all.wall), threads.workers,
             peak / (1024 * 1024), peak / source_bytes, bench_corpus::load_average());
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


// One part of a row, five times over, for a profiler to attribute.
int only(std::string_view part, const std::string& root) {
  const auto snapshot = jeq_vfs::from_dir(root);
  if (part == "peak" || part == "peak-bytes") {
    double source_bytes = 0;
    for (const auto& [path, file] : snapshot.files)
      if (path.ends_with(".rs")) source_bytes += double(file.text.size());
    // The pool starts in the measuring child: this process has not used it.
    const double peak = bench_corpus::added_peak_bytes([&] {
      return jeq_scan::tree(root, std::nullopt, jeq_scan::Quote::lines, app_lib::parallel::threads()).has_value();
    });
    if (part == "peak-bytes")
      fmt::print("{:.0f}\n", peak);
    else
      fmt::print("{} peak MiB {:.0f} x src {:.1f} load {:.0f}\n", root, peak / (1024 * 1024), peak / source_bytes,
                 bench_corpus::load_average());
    return 0;
  }
  const auto& parallel = part == "all" ? app_lib::parallel::threads() : jeq_rust::extract::serial();
  for (int round = 0; round < 5; ++round) {
    if (part == "parse") {
      bare_parse(snapshot);
      continue;
    }
    const auto scanned = jeq_scan::from_snapshot(snapshot, root, std::nullopt, jeq_scan::Quote::lines, parallel);
    if (!scanned) {
      fmt::print(stderr, "{}: {}\n", root, scanned.error());
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--only") return only(argv[2], argv[3]);
  if (argc == 3 && (std::string_view(argv[1]) == "--make" || std::string_view(argv[1]) == "--make-file")) {
    const auto made = std::string_view(argv[1]) == "--make" ? bench_corpus::generated(200'000)
                                                            : bench_corpus::one_file(10u << 20);
    fs::rename(made.root, argv[2]);
    return 0;
  }
  std::vector<bench_corpus::Corpus> corpora;
  std::vector<bench_corpus::Corpus> made;
  for (int i = 1; i < argc; ++i) corpora.push_back({fs::path(argv[i]).filename().string(), argv[i]});
  if (corpora.empty()) {
    corpora = shared_corpus();
    made = {bench_corpus::generated(200'000), bench_corpus::one_file(10u << 20)};
    corpora.insert(corpora.end(), made.begin(), made.end());
  }
  const bool cloc = have_cloc();
  fmt::print(
      "| tree | lines | parse ms | 1 core ms | x parse | parse cpu ms | 1 core cpu ms | x parse cpu (goal <= 1.3) "
      "| N cores ms | 1 / N | busy | own cpu ms | 8p ms | N / 8p (goal <= 1.3) | cloc ms | cloc / N | N | peak MiB "
      "| x src (goal <= 6) | load |\n");
  fmt::print("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  std::fflush(stdout);
  for (const auto& corpus : corpora) row(corpus, cloc);
  for (const auto& m : made) fs::remove_all(m.root);
  return 0;
}
