// jeqdev scan over the real workspaces kept beside the checkout
// (shared/corpus/): every Rust file is measured or said to be left out; a
// directory measured in one process (its facts handed over as records)
// gives what its printed fact stream gives once read back; and the facts and
// reports of every workspace stay byte for byte what their digests say.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "app/os/digest/sha1.hpp"
#include "tests/support/run_jeqdev.hpp"

namespace {

namespace fs = std::filesystem;
using jeqdev::testing::jeqdev;
using jeqdev::testing::Ran;
using nlohmann::json;

// shared/corpus beside the checkout, or beside a folder above it (a worktree).
fs::path corpus() {
  for (fs::path dir = fs::path(JEQ_SOURCE_DIR).parent_path(); !dir.empty(); dir = dir.parent_path()) {
    if (fs::is_directory(dir / "shared" / "corpus")) return dir / "shared" / "corpus";
    if (dir == dir.root_path()) break;
  }
  return {};
}

// The Rust files a snapshot of dir holds: what from_dir walks into.
std::set<std::string> rust_files(const fs::path& dir) {
  std::set<std::string> out;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory() && !it->is_symlink() &&
        (name == "target" || name == ".git" || name == "node_modules" || name.starts_with(".target"))) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && !it->is_symlink() && name.ends_with(".rs"))
      out.insert(fs::relative(it->path(), dir).generic_string());
  }
  return out;
}

// The paths of the file nodes of a fact stream.
std::set<std::string> measured(const std::string& facts) {
  std::set<std::string> out;
  std::istringstream lines(facts);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with(R"({"t":"node","id":"file:)")) continue;
    const json node = json::parse(line, nullptr, false);
    if (node.is_object()) out.insert(node["attrs"]["path"].get<std::string>());
  }
  return out;
}

TEST(JeqdevCorpus, EveryRustFileIsMeasuredOrLeftOutWithItsReason) {
  const fs::path root = corpus();
  if (root.empty()) GTEST_SKIP() << "no shared/corpus beside the checkout";
  std::size_t workspaces = 0;
  for (const auto& entry : fs::directory_iterator(root)) {
    if (!entry.is_directory()) continue;
    ++workspaces;
    const std::string dir = entry.path().string();
    SCOPED_TRACE(dir);
    const Ran scanned = jeqdev("scan " + dir);
    ASSERT_EQ(scanned.code, 0) << scanned.err;
    const json report = json::parse(scanned.out, nullptr, false);
    ASSERT_TRUE(report.is_object());
    const json& scan = report["scan"];
    ASSERT_TRUE(scan["left_out"].is_array());
    ASSERT_TRUE(scan["damaged"].is_array());

    const Ran facts = jeqdev("facts " + dir);
    ASSERT_EQ(facts.code, 0) << facts.err;
    const auto in_facts = measured(facts.out);

    std::set<std::string> accounted = in_facts;
    const auto files = rust_files(entry.path());
    std::string previous;
    for (const json& f : scan["left_out"]) {
      const std::string path = f["path"], reason = f["reason"];
      EXPECT_LT(previous, path) << "left_out is sorted, each path once";
      previous = path;
      EXPECT_FALSE(in_facts.contains(path)) << path << " is measured and left out";
      EXPECT_FALSE(reason.empty()) << path;
      // The corpus is valid Rust: what the grammar cannot read is skipped, never a reason to drop a file.
      if (reason == "outside every target's source root") {
        accounted.insert(path);
      } else {
        // A module whose file is not read, or another workspace's manifest: no file of the snapshot.
        EXPECT_TRUE(reason.starts_with("declared module, not read: ") ||
                    reason == "another workspace: scan it on its own")
            << path << ": " << reason;
        EXPECT_FALSE(files.contains(path)) << path;
      }
    }
    for (const json& d : scan["damaged"]) {
      EXPECT_TRUE(in_facts.contains(d["path"].get<std::string>())) << d;
      ASSERT_TRUE(d["lines"].is_array()) << d;
      EXPECT_FALSE(d["lines"].empty()) << d;
      for (const json& range : d["lines"])
        EXPECT_TRUE(range.size() == 2 && range[0].get<int>() >= 1 && range[0].get<int>() <= range[1].get<int>()) << d;
    }
    EXPECT_EQ(accounted, files);
  }
  EXPECT_GT(workspaces, 0u);
}

// A directory measured in one process, its facts handed over as records,
// against its `jeqdev facts` text read back: the same findings, items and
// values, on the fixtures and on one real workspace.
TEST(JeqdevCorpus, MeasuringRecordsInProcessEqualsReadingTheirTextBack) {
  std::vector<fs::path> dirs;
  for (const char* fixture : {"rust/rooted", "rust/twins", "rust/workspace", "scan/clean"})
    dirs.push_back(fs::path(JEQ_FIXTURES) / fixture);
  if (const fs::path root = corpus(); !root.empty() && fs::is_directory(root / "regex")) dirs.push_back(root / "regex");

  const fs::path work = fs::path(testing::TempDir()) / ("records-" + std::to_string(getpid()));
  fs::create_directories(work);
  // One standard for both sides, whatever lies above the directory.
  const fs::path config = work / "jeq.json";
  std::ofstream(config) << R"({"version": 1})" << "\n";
  for (const fs::path& dir : dirs) {
    SCOPED_TRACE(dir.string());
    const Ran facts = jeqdev("facts " + dir.string());
    ASSERT_EQ(facts.code, 0) << facts.err;
    const fs::path stream = work / "facts.ndjson";
    std::ofstream(stream, std::ios::binary) << facts.out;

    const Ran in_process = jeqdev("measure " + dir.string() + " --config " + config.string());
    const Ran read_back = jeqdev("measure --facts " + stream.string() + " --config " + config.string());
    ASSERT_EQ(in_process.code, 0) << in_process.err;
    ASSERT_EQ(read_back.code, 0) << read_back.err;
    EXPECT_GT(in_process.out.size(), 100u);
    EXPECT_TRUE(in_process.out == read_back.out) << "the two measurements differ";
  }
  fs::remove_all(work);
}

// The report with the scan's own clock reading as 0: the one part of it
// that differs from run to run.
std::string without_ms(std::string report) {
  const auto scan = report.find("\n  \"scan\": {");
  constexpr std::string_view key = "\n    \"ms\": ";
  const auto at = scan == std::string::npos ? scan : report.find(key, scan);
  if (at == std::string::npos) return report;
  const auto digits = at + key.size();
  const auto end = report.find_first_not_of("0123456789", digits);
  return report.replace(digits, end - digits, "0");
}

// What `jeqdev facts` and `jeqdev scan` print for each workspace, as
// SHA-1 digests. A change that means to alter them rewrites the file, in a
// commit of its own that says why, with
//   JEQ_WRITE_DIGESTS=1 ctest --test-dir build/native -R OutputsStayWhatTheirDigestsSay
const fs::path digests_file = fs::path(JEQ_SOURCE_DIR) / "tools" / "jeqdev" / "corpus_digests.txt";

std::map<std::string, std::string> read_digests() {
  std::map<std::string, std::string> out;
  std::ifstream in(digests_file);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line.starts_with('#')) continue;
    std::istringstream words(line);
    std::string workspace, output, digest;
    if (words >> workspace >> output >> digest) out[workspace + " " + output] = digest;
  }
  return out;
}

TEST(JeqdevCorpus, OutputsStayWhatTheirDigestsSay) {
  const fs::path root = corpus();
  if (root.empty()) GTEST_SKIP() << "no shared/corpus beside the checkout";
  // Run from the corpus with relative paths and no standard from the
  // environment, so that neither where the corpus lies nor who runs the
  // test shows in the outputs.
  const fs::path here = fs::current_path();
  fs::current_path(root);
  unsetenv("JEQ_CONFIG");
  std::map<std::string, std::string> got;
  for (const auto& entry : fs::directory_iterator(root)) {
    if (!entry.is_directory()) continue;
    const std::string name = entry.path().filename().string();
    const Ran facts = jeqdev("facts " + name);
    const Ran scanned = jeqdev("scan " + name);
    EXPECT_EQ(facts.code, 0) << name << ": " << facts.err;
    EXPECT_EQ(scanned.code, 0) << name << ": " << scanned.err;
    got[name + " facts"] = app_lib::digest::sha1_hex(facts.out);
    got[name + " scan"] = app_lib::digest::sha1_hex(without_ms(scanned.out));
  }
  fs::current_path(here);
  ASSERT_FALSE(got.empty());

  if (std::getenv("JEQ_WRITE_DIGESTS")) {
    std::ofstream out(digests_file);
    out << "# SHA-1 of `jeqdev facts W` and `jeqdev scan W` (its \"scan\".\"ms\" as 0), run in shared/corpus.\n"
        << "# Rewritten by: JEQ_WRITE_DIGESTS=1 ctest --test-dir build/native -R OutputsStayWhatTheirDigestsSay\n";
    for (const auto& [what, digest] : got) out << what << " " << digest << "\n";
    GTEST_SKIP() << "wrote " << digests_file;
  }
  const auto want = read_digests();
  for (const auto& [what, digest] : got) {
    const auto it = want.find(what);
    if (it == want.end())
      ADD_FAILURE() << what << ": no digest in " << digests_file;
    else
      EXPECT_EQ(digest, it->second) << what << " changed";
  }
}

}  // namespace
