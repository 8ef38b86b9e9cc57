/*
 * Exercises Dir on real directories, each test building its own in a TempTree. A root is opened
 * and listed, then its names go through child and read, so the kind a listing reports can be held
 * against what opening the same name allows. Links are refused below the root, while the root
 * itself may be one. Failures to open are compared as whole texts, so the system's wording of its
 * errors matters.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "jeq_host/dir.hpp"
#include "tests/support/temp_tree.hpp"

namespace {

namespace fs = std::filesystem;
using jeq_host::Dir;
using jeq_host::Kind;
using jeq_score::testing::TempTree;

TEST(Dir, ListsSortedWithoutFollowingLinks) {
  TempTree tree;
  tree.write("root/b.rs", "b");
  tree.write("root/a/c.rs", "c");
  tree.write("outside/secret.rs", "secret");
  fs::create_symlink(tree.path("outside"), tree.path("root/dirlink"));
  fs::create_symlink(tree.path("outside/secret.rs"), tree.path("root/filelink.rs"));
  // No writer stands at the other end, so a read that opened this in blocking mode would hang the
  // test.
  ASSERT_EQ(::mkfifo(tree.path("root/fifo.rs").c_str(), 0600), 0);
  auto root = Dir::open(tree.path("root"));
  ASSERT_TRUE(root);
  std::vector<std::pair<std::string, Kind>> seen;
  for (const auto& e : root->list()) seen.emplace_back(e.name, e.kind);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, Kind>>{{"a", Kind::directory},
                                                             {"b.rs", Kind::regular},
                                                             {"dirlink", Kind::link},
                                                             {"fifo.rs", Kind::other},
                                                             {"filelink.rs", Kind::link}}));
  EXPECT_TRUE(root->child("a"));
  EXPECT_FALSE(root->child("dirlink"));
  EXPECT_FALSE(root->child("b.rs"));
  EXPECT_EQ(root->read("b.rs").value_or(""), "b");
  EXPECT_EQ(root->child("a")->read("c.rs").value_or(""), "c");
  for (const char* refused : {"filelink.rs", "fifo.rs", "a", "missing"}) EXPECT_FALSE(root->read(refused)) << refused;
  // One byte is already more than a limit of 0, and the read is refused rather than cut short.
  EXPECT_FALSE(root->read("b.rs", 0));
}

// Thousands of long names take the system several reads to hand over, and
// a second listing starts over from the first entry.
TEST(Dir, ListsEveryEntryOfALargeDirectoryEachTime) {
  TempTree tree;
  std::vector<std::string> names;
  for (int i = 0; i < 3000; ++i) names.push_back("file_with_a_long_name_to_fill_the_buffer_" + std::to_string(i) + ".rs");
  for (const auto& name : names) tree.write("root/" + name, "");
  // The order is by bytes, not by number: the name ending in 10.rs comes before the one ending in
  // 2.rs.
  std::ranges::sort(names);
  auto root = Dir::open(tree.path("root"));
  ASSERT_TRUE(root);
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<std::string> seen;
    for (const auto& e : root->list()) seen.push_back(e.name);
    EXPECT_EQ(seen, names) << "pass " << pass;
  }
}

TEST(Dir, OpensARootThatIsALink) {
  TempTree tree;
  tree.write("real/x.rs", "x");
  fs::create_symlink(tree.path("real"), tree.path("link"));
  auto root = Dir::open(tree.path("link"));
  ASSERT_TRUE(root);
  EXPECT_EQ(root->read("x.rs").value_or(""), "x");
  // The reason is the system's own text, here for ENOTDIR.
  EXPECT_EQ(Dir::open(tree.path("real/x.rs")).error(), tree.path("real/x.rs") + ": Not a directory");
  EXPECT_EQ(Dir::open(tree.path("missing")).error(), tree.path("missing") + ": No such file or directory");
}

}  // namespace
