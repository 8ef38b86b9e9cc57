// jeqdev scan over the real workspaces kept beside the checkout
// (shared/corpus/): every Rust file is measured or said to be left out.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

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
    std::string previous;
    for (const json& f : scan["left_out"]) {
      const std::string path = f["path"], reason = f["reason"];
      EXPECT_LT(previous, path) << "left_out is sorted, each path once";
      previous = path;
      EXPECT_FALSE(in_facts.contains(path)) << path << " is measured and left out";
      // The corpus is valid Rust: what the grammar cannot read is skipped, never a reason to drop a file.
      EXPECT_EQ(reason, "outside every target's source root") << path;
      accounted.insert(path);
    }
    for (const json& d : scan["damaged"]) EXPECT_TRUE(in_facts.contains(d.get<std::string>())) << d;
    EXPECT_EQ(accounted, rust_files(entry.path()));
  }
  EXPECT_GT(workspaces, 0u);
}

}  // namespace
