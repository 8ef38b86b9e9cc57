/*
 * Runs whole scans over temporary folders and repositories and compares path and change of each
 * entry in order. The cases cover every kind of change, what the tree id depends on, folders where
 * no head can be found, and the reuse of cached blob ids. Because the caches outlive a single
 * scan, the fixture empties them before each test, while the cache test scans one folder several
 * times on purpose.
 */
#include <gtest/gtest.h>

#include "app/os/digest/sha1.hpp"
#include "app/tree/tree.hpp"
#include "tests/support/workspace.hpp"

namespace {

namespace fs = std::filesystem;
using app_lib::tree::EntryChange;
using app_lib::tree::Tree;
using jeq_test::Repo;

// The part of an entry that can be foretold without computing hashes.
struct Want {
  std::string path;
  EntryChange change;
};

std::vector<Want> changes(const Tree& t) {
  std::vector<Want> out;
  for (const auto& e : t.entries) out.push_back({e.path, e.change});
  return out;
}

// Comparing two vectors of Want needs this.
bool operator==(const Want& a, const Want& b) { return a.path == b.path && a.change == b.change; }

// GoogleTest finds this by its name and prints "path:number" when a comparison fails.
void PrintTo(const Want& w, std::ostream* os) { *os << w.path << ":" << static_cast<int>(w.change); }

Tree scan_ok(const fs::path& path) {
  auto t = app_lib::tree::scan(path.string());
  // The message is evaluated only on failure, so `error` is not called on a result that holds a
  // tree.
  EXPECT_TRUE(t.has_value()) << t.error();
  return t.value_or(Tree{});
}

class Scan : public testing::Test {
 protected:
  // The caches belong to the process, and another test's blobs or listing could otherwise still be
  // there.
  void SetUp() override { app_lib::tree::forget(); }
  jeq_test::ConfigHome home_;
};

TEST_F(Scan, ChangesAgainstTheHead) {
  Repo repo;
  repo.write("src/keep.rs", "keep");
  repo.write("src/edit.rs", "before");
  repo.write("src/gone.rs", "gone");
  repo.write("src/old.rs", "moved");
  // Committed first and ignored later: the head still lists it while the walk passes over it, so
  // it counts as deleted.
  repo.write("ignored.rs", "committed then ignored");
  repo.write("LICENSE", "not a source file");
  repo.commit_all();
  repo.write("src/edit.rs", "after");
  fs::remove(repo / "src/gone.rs");
  // A rename is not recognised as such: new.rs is added and old.rs deleted.
  repo.git({"mv", "src/old.rs", "src/new.rs"});
  repo.write("src/fresh.rs", "new");
  repo.write(".gitignore", "ignored.rs\n");

  Tree t = scan_ok(repo.root());
  EXPECT_EQ(changes(t), (std::vector<Want>{{"ignored.rs", EntryChange::deleted},
                                           {"src/edit.rs", EntryChange::modified},
                                           {"src/fresh.rs", EntryChange::added},
                                           {"src/gone.rs", EntryChange::deleted},
                                           {"src/keep.rs", EntryChange::same},
                                           {"src/new.rs", EntryChange::added},
                                           {"src/old.rs", EntryChange::deleted}}));
  // Added are fresh and new; deleted are ignored, gone and old. LICENSE appears nowhere, as it is
  // no source file.
  EXPECT_EQ(t.added, 2u);
  EXPECT_EQ(t.modified, 1u);
  EXPECT_EQ(t.deleted, 3u);
  EXPECT_FALSE(t.clean);
  EXPECT_EQ(t.branch, "main");
  ASSERT_TRUE(t.head.has_value());
  EXPECT_EQ(t.head->size(), 8u);
  // Entries are sorted by path, which puts keep.rs at index 4 and gone.rs at index 3.
  const auto& keep = t.entries[4];
  // Git's own id for the committed file, cut to its 40 hex digits, must equal the one computed
  // here.
  EXPECT_EQ(keep.blob, repo.git({"rev-parse", "HEAD:src/keep.rs"}).substr(0, 40));
  EXPECT_EQ(keep.bytes, 4u);
  const auto& gone = t.entries[3];
  EXPECT_FALSE(gone.blob.has_value());
  EXPECT_EQ(gone.bytes, 0u);
}

TEST_F(Scan, CleanTreeAndStableId) {
  Repo repo;
  repo.write("a.rs", "same");
  repo.write("b/c.rs", "same");
  repo.commit_all();
  Tree first = scan_ok(repo.root());
  EXPECT_TRUE(first.clean);
  // A blob id depends on content alone, so two paths with the same text share it.
  EXPECT_EQ(first.entries[0].blob, first.entries[1].blob);
  EXPECT_TRUE(first.id.starts_with("tree:"));
  // Five characters for "tree:" and sixteen hex digits.
  EXPECT_EQ(first.id.size(), 21u);

  // Neither a new branch nor a file that is no source enters the id.
  repo.git({"checkout", "-q", "-b", "other"});
  EXPECT_EQ(scan_ok(repo.root()).id, first.id);
  repo.write("notes.txt", "not source");
  EXPECT_EQ(scan_ok(repo.root()).id, first.id);
  // As long as the old text, so the size cannot reveal the edit; the modification time has to.
  repo.write("a.rs", "samf");
  EXPECT_NE(scan_ok(repo.root()).id, first.id);
}

TEST_F(Scan, EmptyFolderHashesNothing) {
  jeq_test::TempDir dir;
  Tree t = scan_ok(dir.path());
  EXPECT_TRUE(t.entries.empty());
  // With no files nothing is fed to the hash, which leaves the SHA-1 of empty input.
  EXPECT_EQ(t.id, "tree:" + app_lib::digest::sha1_hex("").substr(0, 16));
  EXPECT_FALSE(t.clean);
  EXPECT_FALSE(t.head.has_value());
}

TEST_F(Scan, FolderBelowTheTopOfARepository) {
  Repo repo;
  repo.write("sub/a.rs", "x");
  repo.commit_all();
  repo.write("sub/b.rs", "y");
  Tree t = scan_ok(repo / "sub");
  // The subfolder has no .git of its own, so there is no listing and even the uncommitted b.rs is
  // marked "same".
  EXPECT_EQ(changes(t), (std::vector<Want>{{"a.rs", EntryChange::same}, {"b.rs", EntryChange::same}}));
  EXPECT_FALSE(t.head.has_value());
  EXPECT_FALSE(t.branch.has_value());
  EXPECT_FALSE(t.clean);
}

TEST_F(Scan, RepositoryWithoutCommits) {
  Repo repo;
  repo.write("a.rs", "x");
  Tree t = scan_ok(repo.root());
  // The branch comes from HEAD alone; with no commit there is no head, and a.rs is not counted as
  // added.
  EXPECT_EQ(t.branch, "main");
  EXPECT_FALSE(t.head.has_value());
  EXPECT_EQ(t.added, 0u);
  EXPECT_FALSE(t.clean);
}

TEST_F(Scan, OddNamesAreAddedBecauseGitQuotesThem) {
  Repo repo;
  repo.write("caf\xc3\xa9.rs", "x");
  repo.write("back\\slash.rs", "y");
  repo.write("plain.rs", "z");
  repo.commit_all();
  Tree t = scan_ok(repo.root());
  // ls-tree prints such names quoted and escaped, so they match no working path, and they leave no
  // deleted entries either. The backslash has become a slash in the scan's own path.
  EXPECT_EQ(changes(t), (std::vector<Want>{{"back/slash.rs", EntryChange::added},
                                           {"caf\xc3\xa9.rs", EntryChange::added},
                                           {"plain.rs", EntryChange::same}}));
}

TEST_F(Scan, NotAFolder) {
  jeq_test::TempDir dir;
  jeq_test::write_file(dir / "f.rs", "");
  EXPECT_EQ(app_lib::tree::scan((dir / "f.rs").string()).error(), (dir / "f.rs").string() + " is not a folder");
  // A path that does not exist gets the same message as one that is a file.
  EXPECT_EQ(app_lib::tree::scan((dir / "none").string()).error(), (dir / "none").string() + " is not a folder");
}

TEST_F(Scan, CacheReusesBlobsBySizeAndTime) {
  Repo repo;
  // All texts in this test are three bytes long, so only the time can tell them apart.
  repo.write("a.rs", "one");
  jeq_test::set_mtime(repo / "a.rs", 1000);
  Tree first = scan_ok(repo.root());
  // Same size and time: the cached blob is trusted even though the bytes changed.
  repo.write("a.rs", "two");
  jeq_test::set_mtime(repo / "a.rs", 1000);
  EXPECT_EQ(scan_ok(repo.root()).id, first.id);
  // Another spelling of the folder is another cache key, so the file is read.
  EXPECT_NE(scan_ok(repo.root().string() + "/").id, first.id);
  // A touched time re-reads; unchanged bytes give the same blob.
  jeq_test::set_mtime(repo / "a.rs", 2000);
  // This scan reads "two" and stores it under time 2000; the next finds time 3000 and reads the
  // same bytes again.
  Tree touched = scan_ok(repo.root());
  jeq_test::set_mtime(repo / "a.rs", 3000);
  EXPECT_EQ(scan_ok(repo.root()).entries[0].blob, touched.entries[0].blob);
  EXPECT_EQ(touched.entries[0].blob, app_lib::digest::blob_id("two"));
  // scan_tree with fresh forgets first.
  repo.write("a.rs", "six");
  // The same size and time as in the last scan, so without forgetting the result would still be
  // the blob of "two".
  jeq_test::set_mtime(repo / "a.rs", 3000);
  EXPECT_EQ(app_lib::tree::scan_tree(repo.root().string(), true)->entries[0].blob, app_lib::digest::blob_id("six"));
}

TEST_F(Scan, UnreadableFilesAreLeftOut) {
  // Permissions do not stop root from reading, so the file would not be left out.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  Repo repo;
  repo.write("a.rs", "x");
  repo.commit_all();
  fs::permissions(repo / "a.rs", fs::perms::none);
  Tree t = scan_ok(repo.root());
  // The head lists the file but its bytes cannot be had, which looks the same as a missing file.
  EXPECT_EQ(changes(t), (std::vector<Want>{{"a.rs", EntryChange::deleted}}));
}

TEST_F(Scan, ACommittedFileNowALinkIsDeleted) {
  Repo repo;
  repo.write("a.rs", "x");
  repo.write("b.rs", "y");
  repo.commit_all();
  fs::remove(repo / "a.rs");
  // The link leads to a readable source file and is left out all the same, so the committed path
  // has no working file.
  fs::create_symlink(repo / "b.rs", repo / "a.rs");
  Tree t = scan_ok(repo.root());
  EXPECT_EQ(changes(t), (std::vector<Want>{{"a.rs", EntryChange::deleted}, {"b.rs", EntryChange::same}}));
}

TEST_F(Scan, JsonShape) {
  jeq_test::TempDir dir;
  jeq_test::write_file(dir / "a.rs", "x");
  auto j = app_lib::tree::to_json(scan_ok(dir.path()));
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  // Compares the order of the members as well as their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"root", "id", "head", "branch", "entries", "added", "modified", "deleted",
                                            "clean", "ms"}));
  EXPECT_EQ(j["entries"][0].dump(), R"({"path":"a.rs","blob":")" + app_lib::digest::blob_id("x") +
                                        R"(","change":"same","bytes":1})");
  // Outside a repository the member is still there, holding null.
  EXPECT_TRUE(j["head"].is_null());
}

}  // namespace
