#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "app/score/score.hpp"
#include "app/score/score_tree.hpp"
#include "jeq_scan/scan.hpp"
#include "tests/support/temp_tree.hpp"

namespace app_lib::score {
namespace {

using jeq_score::testing::TempTree;
using nlohmann::json;

const char* const manifest = "[package]\nname = \"demo\"\nversion = \"0.1.0\"\n";

// A crate under the tree with one source file of `lines` lines.
std::string crate(const TempTree& tree, const std::string& dir, int lines) {
  // Overwrites what is there, so calling it again with another count edits the same crate. Each
  // loop pass below adds one line, which makes the report's "lines" equal to the argument.
  tree.write(dir + "/Cargo.toml", manifest);
  std::string text;
  for (int i = 0; i < lines; ++i) text += "// x\n";
  tree.write(dir + "/src/lib.rs", text);
  return tree.path(dir);
}

// Every test starts with an empty cache and a configuration home of its own.
class DesktopScore : public jeq_score::testing::CleanEnvironment {
 protected:
  void SetUp() override {
    CleanEnvironment::SetUp();
    ::setenv("XDG_CONFIG_HOME", tree.path("home").c_str(), 1);
    // The cache outlives a fixture, and a score left from an earlier test would answer if root and
    // id happened to match.
    forget();
  }
  void TearDown() override {
    forget();
    ::unsetenv("XDG_CONFIG_HOME");
    CleanEnvironment::TearDown();
  }
  TempTree tree;
};

TEST_F(DesktopScore, AnUnchangedTreeIsAnsweredFromTheCache) {
  const auto root = crate(tree, "a", 3);
  const auto first = of(root, "tree:0000000000000001");
  ASSERT_TRUE(first) << first.error();
  EXPECT_FALSE(first->cached);
  EXPECT_EQ(first->id, "tree:0000000000000001");
  EXPECT_EQ(first->report["lines"], 3);
  EXPECT_TRUE(first->report.contains("scan"));

  const auto second = of(root, "tree:0000000000000001");
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->cached);
  EXPECT_EQ(second->report, first->report);
  // A hit gives the time of the scan that made the score, not the time of the lookup.
  EXPECT_EQ(second->ms, first->ms);
  EXPECT_EQ(second->rules, first->rules);

  // The files changed under the same id: the cache still answers.
  crate(tree, "a", 5);
  // The file now has 5 lines but the answer is 3: the id alone decides, and the files are not
  // looked at. Whoever calls must pass a new id once the tree has changed.
  EXPECT_EQ(of(root, "tree:0000000000000001")->report["lines"], 3);
}

TEST_F(DesktopScore, ANewIdTheOtherProjectAndForgettingScanAgain) {
  const auto a = crate(tree, "a", 3);
  const auto b = crate(tree, "b", 7);
  // One request and what it must answer; forget_first empties the cache just before it.
  struct Step {
    std::string name;
    std::string root, id;
    bool forget_first;
    bool cached;
    int lines;
  };
  // The order matters, as each step meets the cache left by the one before. Going tree:1, tree:2,
  // tree:1 scans three times, because storing tree:2 pushed tree:1 out.
  const std::vector<Step> steps = {
      {"first scan", a, "tree:1", false, false, 3},
      {"same again", a, "tree:1", false, true, 3},
      {"a new id scans", a, "tree:2", false, false, 3},
      {"the previous id scans too: one entry only", a, "tree:1", false, false, 3},
      {"another project with the same id gets its own report", b, "tree:1", false, false, 7},
      {"and keeps it", b, "tree:1", false, true, 7},
      {"the first project is scanned again", a, "tree:1", false, false, 3},
      {"after a rule edit the same id scans", a, "tree:1", true, false, 3},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    if (s.forget_first) forget();
    const auto score = of(s.root, s.id);
    ASSERT_TRUE(score) << score.error();
    EXPECT_EQ(score->cached, s.cached);
    EXPECT_EQ(score->report["lines"], s.lines);
  }
}

// Each rescan with a new id goes through what the last one kept: its report
// is the one a scan from nothing gives.
TEST_F(DesktopScore, ARescanAfterAnEditReportsWhatAFreshScanReports) {
  tree.write("r/Cargo.toml", manifest);
  tree.write("r/src/main.rs",
             "mod run;\nfn main() {\n    let v = std::env::var(\"HOME\").unwrap();\n    run::go(&v);\n}\n");
  tree.write("r/src/run.rs",
             "pub fn go(v: &str) {\n    std::process::Command::new(tool()).arg(v).spawn().unwrap();\n}\n"
             "fn tool() -> &'static str {\n    \"git\"\n}\n");
  const std::string root = tree.path("r");
  // Left alone long enough that the rescans take the unchanged files' texts over.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  // An edit made before a rescan. A null path changes nothing, and a path with a null text removes
  // that file.
  struct Step {
    const char* what;
    const char* path;
    const char* text;  // null: remove the file
    bool same_time = false;  // the modification time kept as it was
  };
  // The third step changes "hg" to "sh" and 1 to 2, so the file keeps its length, and its old time
  // is put back. Neither size nor time gives the edit away, yet the new text must be scanned.
  const std::vector<Step> steps = {
      {"first scan", nullptr, nullptr},
      {"one file edited", "r/src/run.rs",
       "pub fn go(v: &str) {\n    std::process::Command::new(tool()).arg(v).status().unwrap();\n}\n"
       "fn tool() -> &'static str {\n    \"hg\"\n}\nfn more() -> u8 { let x = 1; x }\n"},
      {"edited again within the second, to the same size and time", "r/src/run.rs",
       "pub fn go(v: &str) {\n    std::process::Command::new(tool()).arg(v).status().unwrap();\n}\n"
       "fn tool() -> &'static str {\n    \"sh\"\n}\nfn more() -> u8 { let x = 2; x }\n",
       true},
      {"the manifest edited", "r/Cargo.toml",
       "[package]\nname = \"demo\"\nversion = \"0.2.0\"\n[dependencies]\nserde = \"1\"\n"},
      {"jeq.json written", "r/jeq.json", R"({"version": 1, "rules": {"unproven-spawn-targets": {"weight": 9}}})"},
      {"a file added", "r/src/extra.rs", "pub unsafe fn raw() {}\npub fn tool() -> &'static str { \"sh\" }\n"},
      {"the file removed", "r/src/extra.rs", nullptr},
  };
  // The scan's duration differs from run to run, so it is removed before comparing. The report is
  // taken by value and the caller's stays whole.
  const auto without_ms = [](json report) {
    report["scan"].erase("ms");
    return report;
  };
  int id = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.path && step.text) {
      const auto path = tree.path(step.path);
      // Asking a missing file for its time would throw, and the added file does not exist yet.
      const auto when = std::filesystem::exists(path) ? std::filesystem::last_write_time(path)
                                                       : std::filesystem::file_time_type();
      tree.write(step.path, step.text);
      if (step.same_time) std::filesystem::last_write_time(path, when);
    }
    if (step.path && !step.text) std::filesystem::remove(tree.path(step.path));
    // A new id for each step keeps the cache from answering, so each one really scans.
    const auto score = of(root, "tree:" + std::to_string(++id));
    ASSERT_TRUE(score) << score.error();
    EXPECT_FALSE(score->cached);
    // The same choice that scoring makes here: the project's file if there is one, else none, as
    // this test writes no global rules.
    const auto rules = std::filesystem::exists(root + "/jeq.json") ? std::optional(root + "/jeq.json") : std::nullopt;
    // No kept data is passed, so this scan parses everything and serves as the reference.
    const auto fresh = jeq_scan::tree(root, rules, jeq_scan::Quote::lines);
    ASSERT_TRUE(fresh) << fresh.error();
    // Compared as text, which is stricter than comparing JSON values: 1 and 1.0 are equal as
    // values but not as text.
    EXPECT_EQ(without_ms(score->report).dump(), without_ms(fresh->report).dump());
  }
}

// The root's jeq.json linking out of the repository is not read; a global
// rules file may be a link wherever it points.
TEST_F(DesktopScore, AProjectFileLinkingOutIsNotRead) {
  const auto repo = crate(tree, "repo", 3);
  const std::string outside = tree.write("elsewhere/jeq.json", R"({"min_score": 90})");
  // The link leads to a regular file, so it is chosen as the rule file; the refusal comes from the
  // scan.
  ASSERT_EQ(::symlink(outside.c_str(), (repo + "/jeq.json").c_str()), 0);
  const auto refused = of(repo, "tree:1");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), repo + "/jeq.json: links outside the repository and is not read");
  ::unlink((repo + "/jeq.json").c_str());
  tree.mkdir("home/jeq");
  // The global link points at the very file refused above, so the only difference is where the
  // link lies.
  ASSERT_EQ(::symlink(outside.c_str(), tree.path("home/jeq/rules.json").c_str()), 0);
  const auto global = of(repo, "tree:2");
  ASSERT_TRUE(global) << global.error();
  // The path shown is that of the link, not of the file behind it.
  EXPECT_EQ(global->rules, std::optional<std::string>(tree.path("home/jeq/rules.json")));
}

TEST_F(DesktopScore, AFailedScanLeavesTheCache) {
  const auto good = crate(tree, "good", 3);
  const auto broken = crate(tree, "broken", 3);
  tree.write("broken/jeq.json", "{");
  // Fills the single cache entry, which the failure below must not replace or empty.
  ASSERT_TRUE(of(good, "tree:1"));
  const auto failed = of(broken, "tree:2");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), broken + "/jeq.json: EOF while parsing an object at line 1 column 1");
  const auto again = of(good, "tree:1");
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->cached);
}

TEST_F(DesktopScore, TheRuleFileIsTheProjectsThenTheGlobalOne) {
  const auto with_project = crate(tree, "project", 1);
  tree.write("project/jeq.json", R"({"version": 1})");
  // A second, dotted file beside the first: the expected path shows that jeq.json is the one used.
  tree.write("project/.jeq.json", R"({"version": 1})");
  const auto plain = crate(tree, "plain", 1);
  const auto nested = crate(tree, "outer/inner", 1);
  tree.write("outer/jeq.json", R"({"version": 1})");

  // rules is the file handed to the scan, config_path the one the scan reports having used. They
  // differ when none is handed over and the scan finds one by itself.
  struct Case {
    std::string name;
    std::string root;
    bool global;
    std::optional<std::string> rules;
    json config_path;
  };
  const std::string global = tree.path("home/jeq/rules.json");
  const std::vector<Case> cases = {
      {"the root's jeq.json", with_project, true, with_project + "/jeq.json", with_project + "/jeq.json"},
      {"else the global rules", plain, true, global, global},
      {"the global rules before a project file above the root", nested, true, global, global},
      {"neither: none, though the resolver finds one above", nested, false, std::nullopt,
       tree.path("outer/jeq.json")},
      {"neither and nothing above", plain, false, std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.global) {
      tree.write("home/jeq/rules.json", R"({"version": 1})");
    } else {
      // Removing a file that is already gone is no error, so the case need not know what the one
      // before left.
      std::filesystem::remove(global);
    }
    // The case's name goes into the id because the plain crate is scored twice under different
    // rules, and its first score must not answer the second time.
    const auto score = of(c.root, "tree:" + c.name);
    ASSERT_TRUE(score) << score.error();
    EXPECT_EQ(score->rules, c.rules);
    EXPECT_EQ(score->report["config"]["config_path"], c.config_path);
  }
}

TEST_F(DesktopScore, JsonKeepsItsFieldOrder) {
  Score s{"tree:1", json{{"lines", 1}}, 12, true, std::nullopt};
  EXPECT_EQ(to_json(s).dump(), R"({"id":"tree:1","report":{"lines":1},"ms":12,"cached":true,"rules":null})");
  s.rules = "/r/jeq.json";
  EXPECT_EQ(to_json(s)["rules"], "/r/jeq.json");
}

// Stands in for the runtime: runs the work in place, or reports that it did not finish.
struct Pool {
  // When set, the work is not run at all and this text is the answer.
  std::optional<std::string> trouble;
  template <class F>
  auto blocking(F&& work) -> std::expected<std::invoke_result_t<F>, std::string> {
    if (trouble) return std::unexpected(*trouble);
    // The work returns an expected of its own, so the result is nested: the outer one tells
    // whether it finished, the inner one whether the scan succeeded.
    return work();
  }
};

TEST_F(DesktopScore, TheCommandAnswersTheScoreOrWhatWentWrong) {
  const auto root = crate(tree, "a", 2);
  Pool pool;
  const auto answer = score_tree(pool, root, "tree:1");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["id"], "tree:1");
  EXPECT_EQ((*answer)["cached"], false);
  EXPECT_TRUE((*answer)["rules"].is_null());
  EXPECT_EQ((*answer)["report"]["lines"], 2);

  const auto missing = score_tree(pool, tree.path("nothing"), "tree:2");
  ASSERT_FALSE(missing);
  // A scan's own error passes through as it is; only a failure of the pool gets the "did not
  // finish" prefix.
  EXPECT_EQ(missing.error(), tree.path("nothing") + ": No such file or directory");

  pool.trouble = "task failed: out of memory";
  const auto failed = score_tree(pool, root, "tree:3");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "the scorer did not finish: task failed: out of memory");
  pool.trouble.reset();
  // Neither the missing directory nor the unfinished work touched the cache, so the first score
  // still answers.
  EXPECT_EQ((*score_tree(pool, root, "tree:1"))["cached"], true);
}

}  // namespace
}  // namespace app_lib::score
