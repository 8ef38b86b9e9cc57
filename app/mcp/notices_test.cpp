/*
 * Drives the inotify notices over a temporary tree, making one change at a time and asking after
 * each whether anything was seen.
 */
#include "app/mcp/notices.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/support/workspace.hpp"

namespace {

namespace fs = std::filesystem;

// Every kind of change in a watched directory is noticed, once; a change
// elsewhere is not; a directory that cannot be watched rules nothing out.
TEST(Notices, EachChangeInAWatchedDirectoryIsNoticedOnce) {
  jeq_test::TempDir dir;
  fs::create_directories(dir.path() / "src");
  fs::create_directories(dir.path() / "elsewhere");
  jeq_test::write_file(dir.path() / "src/lib.rs", "pub fn a() {}\n");
  auto notices = app_lib::mcp::inotify_notices();
  // A watch covers one directory, not what lies beneath it, so src is named beside the root, and
  // elsewhere stays unwatched although the root holds it.
  notices->watch({dir.path().string(), (dir.path() / "src").string()});
  EXPECT_FALSE(notices->any());
  const struct {
    const char* what;
    std::function<void()> change;
    bool noticed;
  } steps[] = {
      {"a file written", [&] { std::ofstream(dir.path() / "src/lib.rs", std::ios::app) << "// more\n"; }, true},
      {"a file added", [&] { jeq_test::write_file(dir.path() / "src/new.rs", "\n"); }, true},
      {"a file renamed", [&] { fs::rename(dir.path() / "src/new.rs", dir.path() / "src/old.rs"); }, true},
      {"a file removed", [&] { fs::remove(dir.path() / "src/old.rs"); }, true},
      {"a directory added", [&] { fs::create_directory(dir.path() / "more"); }, true},
      {"a file in an unwatched directory", [&] { jeq_test::write_file(dir.path() / "elsewhere/x.rs", "\n"); }, false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    EXPECT_EQ(notices->any(), step.noticed);
    // The first any() reads the queue until it is empty, so a second with no change between
    // answers false and leaves nothing over for the next step.
    EXPECT_FALSE(notices->any());
  }
  // A watch that could not be added makes any() answer true without reading the queue, so asking
  // again does not clear it.
  notices->watch({(dir.path() / "missing").string()});
  EXPECT_TRUE(notices->any());
  EXPECT_TRUE(notices->any());
}

}  // namespace
