/*
 * Tests the check on ref names by itself, then `read_head` on real repositories and on
 * hand-written HEAD files. Together the cases reach each source of the short head: the loose ref,
 * git's answer and an id held in HEAD itself, along with the cases that give none.
 */
#include "app/tree/head.hpp"

#include <gtest/gtest.h>

#include "tests/support/workspace.hpp"

namespace {

using app_lib::tree::read_head;
using app_lib::tree::safe_ref;
using jeq_test::Repo;

TEST(SafeRef, StaysUnderRefs) {
  EXPECT_TRUE(safe_ref("refs/heads/main"));
  EXPECT_TRUE(safe_ref("refs/heads/feature/x"));
  // Absolute paths, "." and ".." parts, empty parts and names outside "refs/" are all refused.
  const char* unsafe[] = {"/etc/passwd", "refs/../../x", "refs/heads/../../../x", "HEAD", "refs//x", "refs/./x", "logs/x"};
  for (const char* ref : unsafe) EXPECT_FALSE(safe_ref(ref)) << ref;
}

TEST(ReadHead, BranchAndLooseRef) {
  Repo repo;
  repo.write("a.rs", "x");
  repo.commit_all();
  auto full = repo.git({"rev-parse", "HEAD"});
  auto head = read_head(repo.root());
  EXPECT_EQ(head.branch, "main");
  EXPECT_EQ(head.head, full.substr(0, 8));
}

TEST(ReadHead, PackedRefComesFromRevParse) {
  Repo repo;
  repo.write("a.rs", "x");
  repo.commit_all();
  repo.git({"pack-refs", "--all"});
  // Makes sure packing removed the loose file; otherwise the test would pass without reaching the
  // fallback.
  ASSERT_FALSE(std::filesystem::exists(repo / ".git/refs/heads/main"));
  auto head = read_head(repo.root());
  EXPECT_EQ(head.head, repo.git({"rev-parse", "--short=8", "HEAD"}).substr(0, 8));
}

// HEAD already names main, but there is no ref file and rev-parse has no commit to resolve.
TEST(ReadHead, NoCommitsGivesTheBranchOnly) {
  Repo repo;
  auto head = read_head(repo.root());
  EXPECT_EQ(head.branch, "main");
  EXPECT_FALSE(head.head.has_value());
}

TEST(ReadHead, DetachedAndOddHeads) {
  struct {
    const char* text;
    std::optional<std::string> head;
    std::optional<std::string> branch;
  } cases[] = {{"0123456789abcdef\n", "01234567", std::nullopt},
               {"0123456", std::nullopt, std::nullopt},
               {"ref: refs/tags/v1\n", std::nullopt, "refs/tags/v1"}};
  for (const auto& c : cases) {
    jeq_test::TempDir dir;
    jeq_test::write_file(dir / ".git/HEAD", c.text);
    auto head = read_head(dir.path());
    EXPECT_EQ(head.head, c.head) << c.text;
    EXPECT_EQ(head.branch, c.branch) << c.text;
  }
}

TEST(ReadHead, RefOutsideGitRefsIsNotRead) {
  jeq_test::TempDir dir;
  jeq_test::write_file(dir / "secret", "deadbeefcafe");
  // Taken from .git, this ref works out to the file written above, whose text would pass for a
  // head of "deadbeef".
  jeq_test::write_file(dir / ".git/HEAD", "ref: refs/../../secret\n");
  auto head = read_head(dir.path());
  // The name is still reported as it stands; just the reading is refused.
  EXPECT_EQ(head.branch, "refs/../../secret");
  EXPECT_FALSE(head.head.has_value());
}

TEST(ReadHead, NoGitDirectory) {
  jeq_test::TempDir dir;
  // Without HEAD both fields stay empty, and this is no error.
  auto head = read_head(dir.path());
  EXPECT_FALSE(head.head.has_value());
  EXPECT_FALSE(head.branch.has_value());
}

}  // namespace
