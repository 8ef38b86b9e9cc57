/*
 * Checks the environment that git is given, then runs real git in a temporary repository to see
 * that output and status come back and that a configured command stays unrun.
 */
#include "app/os/git/run.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/workspace.hpp"

namespace {

using app_lib::git::safe_environment;

TEST(GitEnvironment, AppendsAfterEntriesAlreadyThere) {
  auto env = safe_environment({"PATH=/bin", "GIT_CONFIG_COUNT=1", "GIT_CONFIG_KEY_0=a.b", "GIT_CONFIG_VALUE_0=c"});
  // The old count must be replaced, not joined by a second one, and the caller's own pair must
  // keep its number.
  EXPECT_EQ(std::count(env.begin(), env.end(), "GIT_CONFIG_COUNT=3"), 1);
  EXPECT_EQ(std::count(env.begin(), env.end(), "GIT_CONFIG_KEY_0=a.b"), 1);
  EXPECT_EQ(std::count(env.begin(), env.end(), "GIT_CONFIG_KEY_1=core.fsmonitor"), 1);
  EXPECT_EQ(std::count(env.begin(), env.end(), "GIT_CONFIG_VALUE_1=false"), 1);
  EXPECT_EQ(std::count(env.begin(), env.end(), "GIT_CONFIG_KEY_2=core.hooksPath"), 1);
}

TEST(GitRun, CapturesOutputAndStatus) {
  jeq_test::Repo repo;
  repo.write("a.rs", "x");
  repo.commit_all();
  auto ran = app_lib::git::run(repo.root(), {"ls-files"});
  EXPECT_TRUE(ran.ok());
  EXPECT_EQ(ran.out, "a.rs\n");
  // With --error-unmatch, git exits with a failure for a path it does not track, which gives a
  // nonzero status to test.
  EXPECT_FALSE(app_lib::git::run(repo.root(), {"ls-files", "--error-unmatch", "nope"}).ok());
}

TEST(GitRun, RepositoryFsmonitorCommandNeverRuns) {
  jeq_test::Repo repo;
  repo.write("a.rs", "x");
  repo.commit_all();
  auto marker = repo / "ran";
  // The script's only effect is to create the marker, so the file's existence tells whether git
  // ran it.
  repo.write("hook.sh", "#!/bin/sh\ntouch '" + marker.string() + "'\n");
  std::filesystem::permissions(repo / "hook.sh", std::filesystem::perms::owner_all);
  repo.git({"config", "core.fsmonitor", (repo / "hook.sh").string()});

  EXPECT_TRUE(app_lib::git::run(repo.root(), {"status", "--porcelain"}).ok());
  EXPECT_TRUE(app_lib::git::run(repo.root(), {"ls-files", "--error-unmatch", "a.rs"}).ok());
  EXPECT_FALSE(std::filesystem::exists(marker));

  // The same command without the guard does run it, so the check above means something.
  std::string plain = "git -C '" + repo.root().string() + "' status --porcelain >/dev/null 2>&1";
  // This shell inherits the test's environment without the added entries, so the repository's own
  // core.fsmonitor applies.
  ASSERT_EQ(std::system(plain.c_str()), 0);
  EXPECT_TRUE(std::filesystem::exists(marker));
}

}  // namespace
