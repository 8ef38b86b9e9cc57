/*
 * Tests which files a walk reports: each case builds a folder or repository on disk, walks it and
 * compares the relative paths, and the last one also checks metadata. ConfigHome comes first so
 * that the user's own excludes stay out.
 */
#include "app/tree/walk.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "tests/support/workspace.hpp"

namespace {

namespace fs = std::filesystem;
using jeq_test::write_file;

std::set<std::string> walked(const fs::path& root) {
  std::set<std::string> out;
  app_lib::tree::walk(root, [&](std::string_view rel, const struct stat*) { out.emplace(rel); });
  return out;
}

TEST(Walk, HonoursGitignoreInsideARepository) {
  jeq_test::ConfigHome home;  // no global excludes of the user's own
  jeq_test::Repo repo;
  repo.write(".gitignore", "target/\n*.log\n!keep.log\n");
  repo.write("src/a.rs", "");
  repo.write("src/.gitignore", "gen.rs\n");
  repo.write("src/gen.rs", "");
  repo.write("target/x.rs", "");
  repo.write("a.log", "");
  repo.write("keep.log", "");
  repo.write(".hidden.rs", "");
  repo.write(".git/info/exclude", "private.rs\n");
  repo.write("private.rs", "");
  repo.write("vendored/.git/HEAD", "ref: refs/heads/main\n");
  repo.write("vendored/.git/x.rs", "");
  fs::create_symlink(repo / "src/a.rs", repo / "link.rs");
  // The files of the nested repository's .git come out, while those of the root's .git do not. The
  // link is missing although its target is reported.
  EXPECT_EQ(walked(repo.root()), (std::set<std::string>{".gitignore", ".hidden.rs", "keep.log", "src/.gitignore",
                                                        "src/a.rs", "vendored/.git/HEAD", "vendored/.git/x.rs"}));
}

// The folder has no .git, so its .gitignore hides nothing while its .ignore still works.
TEST(Walk, IgnoreFilesEverywhereGitignoreOnlyInRepositories) {
  jeq_test::ConfigHome home;
  jeq_test::TempDir dir;
  write_file(dir / ".gitignore", "a.rs\n");
  write_file(dir / ".ignore", "b.rs\n");
  write_file(dir / "a.rs", "");
  write_file(dir / "b.rs", "");
  EXPECT_EQ(walked(dir.path()), (std::set<std::string>{".gitignore", ".ignore", "a.rs"}));
}

// The .ignore verdict wins both ways: "*.rs" hides what the inner .gitignore whitelists, and
// "!doc.md" saves what the outer .gitignore hides.
TEST(Walk, IgnoreBeatsGitignoreWhitelist) {
  jeq_test::ConfigHome home;
  jeq_test::Repo repo;
  repo.write(".ignore", "*.rs\n");
  repo.write("sub/.gitignore", "!keep.rs\n");
  repo.write("sub/keep.rs", "");
  repo.write(".gitignore", "*.md\n");
  repo.write("sub/.ignore", "!doc.md\n");
  repo.write("sub/doc.md", "");
  EXPECT_EQ(walked(repo.root()), (std::set<std::string>{".gitignore", ".ignore", "sub/.gitignore", "sub/.ignore", "sub/doc.md"}));
}

TEST(Walk, ParentsIgnoreFilesAndGlobalExcludes) {
  jeq_test::ConfigHome home;
  write_file(home.dir / "git/ignore", "global.rs\n");
  jeq_test::Repo repo;
  // Anchored to the repository, while the walk starts in sub: the pattern matches only if the
  // parent's frame puts "sub/" before "skip.rs".
  repo.write(".gitignore", "/sub/skip.rs\n");
  repo.write("sub/skip.rs", "");
  repo.write("sub/keep.rs", "");
  repo.write("sub/global.rs", "");
  EXPECT_EQ(walked(repo / "sub"), (std::set<std::string>{"keep.rs"}));
}

// The files' metadata is read in batches of directories held open: each
// file comes once, with its own, across batches too.
TEST(Walk, EveryFileComesOnceWithItsOwnMetadata) {
  jeq_test::ConfigHome home;
  jeq_test::TempDir dir;
  std::map<std::string, std::size_t> want;
  // More than the 256 directories of one batch, so a flush happens mid-walk; the sizes 0 to 299
  // all differ, which would show mixed-up metadata.
  for (int d = 0; d < 300; ++d) {
    const std::string rel = "d" + std::to_string(d) + "/f.rs";
    write_file(dir / rel, std::string(std::size_t(d), 'x'));
    want[rel] = std::size_t(d);
  }
  std::map<std::string, std::size_t> got;
  app_lib::tree::walk(dir.path(), [&](std::string_view rel, const struct stat* meta) {
    ASSERT_NE(meta, nullptr) << rel;
    // emplace fails on a path reported twice.
    EXPECT_TRUE(got.emplace(rel, std::size_t(meta->st_size)).second) << rel;
  });
  EXPECT_EQ(got, want);
}

}  // namespace
