// Whole crate sources as Debian ships them (the librust-*-dev packages) must
// extract without failing. Skipped where none are installed.
#include <gtest/gtest.h>

#include <dirent.h>

#include <string>
#include <vector>

#include "jeq_vfs/vfs.hpp"
#include "jeq_rust/run.hpp"

namespace jeq_rust::extract {
namespace {

constexpr const char* registry = "/usr/share/cargo/registry";

// Full paths of the registry's entries, in the order readdir gives them. Names starting with '.'
// are passed over, which also drops "." and "..". A registry that cannot be opened gives an empty
// list, and the test then skips.
std::vector<std::string> crate_dirs() {
  std::vector<std::string> out;
  DIR* d = opendir(registry);
  if (!d) return out;
  while (const dirent* e = readdir(d))
    if (e->d_name[0] != '.') out.push_back(std::string(registry) + "/" + e->d_name);
  closedir(d);
  return out;
}

TEST(ExtractRealCrates, EveryInstalledCrateExtracts) {
  const auto dirs = crate_dirs();
  if (dirs.empty()) GTEST_SKIP() << "no crate sources under " << registry;
  std::size_t files = 0, failures = 0;
  for (const auto& dir : dirs) {
    const auto snap = jeq_vfs::from_dir(dir);
    std::string out;
    const auto stats = run(snap, out);
    // Ends the test at the first crate whose run returns an error, as the stats read below would
    // not exist.
    ASSERT_TRUE(stats.has_value()) << dir << ": " << stats.error().display();
    EXPECT_GE(stats->packages, 1u) << dir;
    files += stats->files;
    // Files that did not parse are only tallied and recorded as a property; they do not fail the
    // test.
    failures += stats->failures.size();
  }
  RecordProperty("crates", static_cast<int>(dirs.size()));
  RecordProperty("files", static_cast<int>(files));
  RecordProperty("parse_failures", static_cast<int>(failures));
}

}  // namespace
}  // namespace jeq_rust::extract
