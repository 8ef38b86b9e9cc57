/*
 * Checks relevant against real files in temporary directories. The table builds a fresh root per
 * case and asks about one event; the later tests keep one Rules over several events and follow its
 * cache as it is filled, kept and dropped. Many of the paths asked about are never created, so the
 * decision then rests on the names, the event's folder flag and the rules.
 */
#include "app/watch/rules.hpp"

#include <gtest/gtest.h>

#include "tests/support/workspace.hpp"

namespace {

namespace fs = std::filesystem;
using app_lib::watch::Event;
using app_lib::watch::relevant;
using app_lib::watch::Rules;
using jeq_test::write_file;

// name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct Case {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // relative path, content
  Event::Kind kind;
  std::string path;  // relative to the root; "" is the root itself
  bool folder;
  bool want;
};

// googletest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the case.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class WatchRules : public testing::TestWithParam<Case> {};

TEST_P(WatchRules, DecidesRelevance) {
  const Case& c = GetParam();
  jeq_test::TempDir dir;
  // Rules compares paths with a canonical root, and the temporary directory may be reached through
  // a link.
  fs::path root = fs::canonical(dir.path());
  fs::create_directories(root / ".git");
  // The files must exist before for_root, which reads and caches the root's own ignore files.
  for (const auto& [rel, text] : c.files) write_file(root / rel, text);
  Rules rules = Rules::for_root(root);
  Event e;
  e.kind = c.kind;
  e.folder = c.folder;
  e.paths.push_back(c.path.empty() ? root : root / c.path);
  EXPECT_EQ(relevant(rules, e), c.want);
}

using K = Event::Kind;

// The two gen cases reach the same refusal by different ways: one by the folder flag with nothing
// on disk, the other by the directory that gen/keep brings into being. The cases with two rule
// files show the precedence: .ignore, then .gitignore, then the excludes.
INSTANTIATE_TEST_SUITE_P(
    Cases, WatchRules,
    testing::Values(
        Case{"plain_file", {}, K::modify, "src/a.rs", false, true},
        Case{"access_never", {}, K::access, "src/a.rs", false, false},
        Case{"git_head", {}, K::modify, ".git/HEAD", false, true},
        Case{"git_index", {}, K::modify, ".git/index", false, false},
        Case{"git_ref", {}, K::modify, ".git/refs/heads/main", false, false},
        Case{"nested_git", {}, K::modify, "vendor/x/.git/HEAD", false, false},
        Case{"root_itself", {}, K::modify, "", false, true},
        Case{"gitignored_file", {{".gitignore", "*.log\n"}}, K::modify, "a.log", false, false},
        Case{"inside_ignored_dir", {{".gitignore", "target/\n"}}, K::create, "target/debug/x.rs", false, false},
        Case{"ignored_dir_by_hint", {{".gitignore", "gen/\n"}}, K::create, "gen", true, false},
        Case{"ignored_dir_on_disk", {{".gitignore", "gen/\n"}, {"gen/keep", ""}}, K::modify, "gen", false, false},
        Case{"gitignore_cannot_save_from_ignore",
             {{".ignore", "*.rs\n"}, {"sub/.gitignore", "!keep.rs\n"}}, K::modify, "sub/keep.rs", false, false},
        Case{"ignore_saves_from_gitignore",
             {{".gitignore", "*.rs\n"}, {"sub/.ignore", "!keep.rs\n"}}, K::modify, "sub/keep.rs", false, true},
        Case{"gitignore_beats_exclude",
             {{".git/info/exclude", "*.rs\n"}, {".gitignore", "!keep.rs\n"}}, K::modify, "keep.rs", false, true},
        Case{"exclude_alone", {{".git/info/exclude", "*.rs\n"}}, K::modify, "keep.rs", false, false},
        Case{"gitignore_edit_itself", {{".gitignore", "*.log\n"}}, K::modify, ".gitignore", false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WatchRulesCache, RescanAndOutsidePaths) {
  jeq_test::TempDir dir;
  fs::path root = fs::canonical(dir.path());
  Rules rules = Rules::for_root(root);
  Event outside;
  outside.kind = K::modify;
  outside.paths = {"/somewhere/else.rs"};
  EXPECT_FALSE(relevant(rules, outside));
  outside.rescan = true;
  EXPECT_TRUE(relevant(rules, outside));
  EXPECT_FALSE(relevant(rules, Event{K::modify, false, {}, false}));
}

TEST(WatchRulesCache, EditedGitignoreIsReadAgain) {
  jeq_test::TempDir dir;
  fs::path root = fs::canonical(dir.path());
  write_file(root / "sub/.gitignore", "");
  fs::create_directories(root / ".git");
  Rules rules = Rules::for_root(root);
  Event change{K::modify, false, {root / "sub/x.rs"}, false};
  EXPECT_TRUE(relevant(rules, change));
  write_file(root / "sub/.gitignore", "x.rs\n");
  EXPECT_TRUE(relevant(rules, change));  // the old rules are still cached
  // This event drops the cached pair for sub, and its own check reads the new one in the same
  // call.
  EXPECT_TRUE(relevant(rules, Event{K::modify, false, {root / "sub/.gitignore"}, false}));
  EXPECT_FALSE(relevant(rules, change));
}

TEST(WatchRulesCache, RemovingADirectoryDropsItsRulesAndBelow) {
  jeq_test::TempDir dir;
  fs::path root = fs::canonical(dir.path());
  Rules rules = Rules::for_root(root);
  // The directories need not exist: the walk caches a pair for each one above x.rs.
  ASSERT_TRUE(relevant(rules, Event{K::modify, false, {root / "a/b/c/x.rs"}, false}));
  EXPECT_TRUE(rules.dirs.contains((root / "a/b").string()));
  EXPECT_TRUE(rules.dirs.contains((root / "a/b/c").string()));
  // After the drop, the check of a/b itself loads only the root and a, so the entries for a/b and
  // below stay gone.
  relevant(rules, Event{K::remove, true, {root / "a/b"}, false});
  EXPECT_FALSE(rules.dirs.contains((root / "a/b").string()));
  EXPECT_FALSE(rules.dirs.contains((root / "a/b/c").string()));
  EXPECT_TRUE(rules.dirs.contains((root / "a").string()));
}

}  // namespace
