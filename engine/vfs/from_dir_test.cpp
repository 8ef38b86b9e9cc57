#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "jeq_vfs/vfs.hpp"

namespace {
namespace fs = std::filesystem;

// A scratch directory tree, removed afterwards.
struct TempTree {
  fs::path root;
  TempTree() {
    std::string tmpl = (fs::temp_directory_path() / "jeq-vfs-XXXXXX").string();
    root = mkdtemp(tmpl.data());
  }
  ~TempTree() { fs::remove_all(root); }
  void file(const std::string& rel, const std::string& text) const {
    const auto p = root / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  void link(const std::string& rel, const fs::path& target) const {
    fs::create_directories((root / rel).parent_path());
    fs::create_symlink(target, root / rel);
  }
};

std::vector<std::string> keys(const jeq_vfs::Vfs& vfs) {
  std::vector<std::string> out;
  for (const auto& [k, _] : vfs.files) out.push_back(k);
  return out;
}

TEST(FromDir, KeepsInterestingFilesOnly) {
  TempTree t;
  for (const char* p : {"src/main.rs", "Cargo.toml", "README.md", "target/debug/build.rs"}) t.file(p, p);
  const auto vfs = jeq_vfs::from_dir(t.root.string());
  EXPECT_EQ(keys(vfs), (std::vector<std::string>{"Cargo.toml", "src/main.rs"}));
  EXPECT_EQ(vfs.root, t.root.string());
  EXPECT_EQ(vfs.read("src/main.rs"), "src/main.rs");
}

TEST(FromDir, PrunesBuildAndToolDirectories) {
  TempTree t;
  for (const char* p : {"target/a.rs", "crates/a/target/b.rs", ".target-cache/c.rs", ".git/d.rs",
                        "node_modules/e.rs", "x/node_modules/f.rs", "Target/g.rs", "targets/h.rs",
                        "src/target.rs", "crates/x/Cargo.lock", "crates/x/Cargo.toml.orig", ".rs"})
    t.file(p, "");
  EXPECT_EQ(keys(jeq_vfs::from_dir(t.root.string())),
            (std::vector<std::string>{".rs", "Target/g.rs", "crates/x/Cargo.lock", "src/target.rs",
                                      "targets/h.rs"}));
}

TEST(FromDir, RootNamedTargetIsRead) {
  TempTree t;
  t.file("target/src/lib.rs", "x");
  EXPECT_EQ(keys(jeq_vfs::from_dir((t.root / "target").string())), std::vector<std::string>{"src/lib.rs"});
}

TEST(FromDir, KeepsBytesAndSkipsInvalidUtf8) {
  TempTree t;
  t.file("good.rs", "\xef\xbb\xbf" "fn a() {}\r\n");
  t.file("bad.rs", "fn \xff() {}");
  t.file("name\xff.rs", "ok");
  const auto vfs = jeq_vfs::from_dir(t.root.string());
  EXPECT_EQ(keys(vfs), (std::vector<std::string>{"good.rs", "name\xef\xbf\xbd.rs"}));
  EXPECT_EQ(vfs.read("good.rs"), "\xef\xbb\xbf" "fn a() {}\r\n");
}

TEST(FromDir, DoesNotFollowLinksBelowTheRoot) {
  TempTree outside;
  outside.file("far.rs", "far");
  TempTree t;
  t.file("src/real.rs", "real");
  t.link("src/alias.rs", t.root / "src/real.rs");
  t.link("src/far.rs", outside.root / "far.rs");
  t.link("linked", outside.root);
  const auto snapshot = jeq_vfs::from_dir(t.root.string());
  EXPECT_EQ(keys(snapshot), std::vector<std::string>{"src/real.rs"});
  // Passed over, but named, so that a module declared there can say why it is missing.
  EXPECT_EQ(snapshot.links, (std::set<std::string, std::less<>>{"linked", "src/alias.rs", "src/far.rs"}));
}

// A directory swapped for a link to elsewhere while the walk runs: the walk
// may miss the directory, never read what the link leads to.
TEST(FromDir, ASwapMidWalkNeverLeadsOutside) {
  TempTree t;
  t.file("outside/secret.rs", "secret");
  std::vector<std::pair<std::string, std::string>> pairs;
  for (int i = 0; i < 16; ++i) {
    const std::string n = std::to_string(i);
    t.file("root/d" + n + "/a.rs", "inside");
    t.link("root/l" + n, t.root / "outside");
    pairs.emplace_back((t.root / ("root/d" + n)).string(), (t.root / ("root/l" + n)).string());
  }
  std::atomic<bool> done{false};
  std::thread swapper([&] {
    while (!done)
      for (const auto& [dir, link] : pairs) ::renameat2(AT_FDCWD, dir.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
  });
  std::string escaped;
  for (int i = 0; i < 1000 && escaped.empty(); ++i) {
    const auto vfs = jeq_vfs::from_dir((t.root / "root").string());
    for (const auto& [path, entry] : vfs.files)
      if (vfs.read(path) == "secret") escaped = path + " in round " + std::to_string(i);
  }
  done = true;
  swapper.join();
  EXPECT_EQ(escaped, "");
}

TEST(FromDir, FollowsARootThatIsALink) {
  TempTree t;
  t.file("repo/lib.rs", "x");
  t.link("alias", t.root / "repo");
  EXPECT_EQ(keys(jeq_vfs::from_dir((t.root / "alias").string())), std::vector<std::string>{"lib.rs"});
}

TEST(FromDir, MissingOrFileRootGivesEmptySnapshot) {
  TempTree t;
  t.file("lib.rs", "x");
  for (const auto& root : {t.root / "missing", t.root / "lib.rs", fs::path()}) {
    const auto vfs = jeq_vfs::from_dir(root.string());
    EXPECT_TRUE(vfs.files.empty()) << root;
    EXPECT_EQ(vfs.root, root.string());
  }
}

// A file literally named a\b.rs and a/b.rs share one key; the walk is sorted,
// so the one kept does not depend on the file system's listing order.
TEST(FromDir, CollidingKeysKeepTheLaterInSortedOrder) {
  TempTree t;
  t.file("a/b.rs", "nested");
  t.file("a\\b.rs", "literal");
  const auto vfs = jeq_vfs::from_dir(t.root.string());
  EXPECT_EQ(keys(vfs), std::vector<std::string>{"a/b.rs"});
  EXPECT_EQ(vfs.read("a/b.rs"), "literal");
}

// Reading on lent threads, in any order and with the walk's reads taken in
// several rounds (more directories than it holds open at once), gives the
// snapshot of the walk alone: the same files, texts, and the same winner of
// a shared key.
TEST(FromDir, ASpreadReadGivesTheSerialSnapshot) {
  TempTree t;
  for (int d = 0; d < 300; ++d) t.file("crates/c" + std::to_string(d) + "/src/lib.rs", "fn f" + std::to_string(d) + "() {}");
  t.file("a/b.rs", "nested");
  t.file("a\\b.rs", "literal");
  t.file("bad.rs", "fn \xff() {}");
  t.file("notes.md", "no");
  const jeq_vfs::Spread threads = [](std::size_t count, const std::function<void(std::size_t)>& each) {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> pool;
    for (int w = 0; w < 4; ++w)
      pool.emplace_back([&] {
        for (std::size_t i; (i = next.fetch_add(1)) < count;) each(count - 1 - i);
      });
    for (auto& th : pool) th.join();
  };
  const auto serial = jeq_vfs::from_dir(t.root.string());
  const auto spread = jeq_vfs::from_dir(t.root.string(), threads);
  ASSERT_EQ(serial.files.size(), 301u);
  EXPECT_EQ(keys(spread), keys(serial));
  for (const auto& [path, entry] : serial.files) EXPECT_EQ(spread.read(path), entry.text) << path;
  EXPECT_EQ(spread.read("a/b.rs"), "literal");
}

// A later read of the same tree takes over the texts of the files left
// alone since a read that came well after their last change, and reads the
// rest: a file changed since, one changed too close to the first read for its
// stamp to tell, one added, and one removed and written again.
TEST(FromDir, ALaterReadTakesOverOnlySettledUnchangedFiles) {
  TempTree t;
  for (const char* p : {"same.rs", "edited.rs", "readded.rs", "removed.rs"}) t.file(p, p);
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  t.file("racy.rs", "racy one");
  auto first = jeq_vfs::read_dir(t.root.string());
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->files.at("same.rs").stamp);
  EXPECT_FALSE(first->files.at("racy.rs").stamp) << "written within the settling time of the read";

  // The same size and modification time, as an editor may leave them.
  const auto edit = [&](const std::string& rel, const std::string& text) {
    const auto when = fs::last_write_time(t.root / rel);
    t.file(rel, text);
    fs::last_write_time(t.root / rel, when);
  };
  edit("edited.rs", "EDITED.rs");
  edit("racy.rs", "racy two");
  fs::remove(t.root / "readded.rs");
  t.file("readded.rs", "READDED.rs");
  fs::remove(t.root / "removed.rs");
  t.file("added.rs", "added.rs");

  auto second = jeq_vfs::read_dir(t.root.string(), {}, &*first);
  ASSERT_TRUE(second);
  EXPECT_EQ(keys(*second), (std::vector<std::string>{"added.rs", "edited.rs", "racy.rs", "readded.rs", "same.rs"}));
  struct Row {
    std::string path, text;
    bool taken_over;
  } rows[] = {{"same.rs", "same.rs", true},
              {"edited.rs", "EDITED.rs", false},
              {"racy.rs", "racy two", false},
              {"readded.rs", "READDED.rs", false},
              {"added.rs", "added.rs", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(second->read(row.path), row.text);
    EXPECT_EQ(second->files.at(row.path).taken_over, row.taken_over);
    if (first->files.contains(row.path)) {
      EXPECT_EQ(first->files.at(row.path).text.empty(), row.taken_over);
    }
  }
  EXPECT_EQ(first->files.at("removed.rs").text, "removed.rs");
}

}  // namespace
