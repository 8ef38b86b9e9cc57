// jeqdev scan over small crates whose scores are known to the tenth.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/run_jeqdev.hpp"
#include "tests/support/temp_tree.hpp"

namespace {

using jeq_score::testing::TempTree;
using jeqdev::testing::jeqdev;
using jeqdev::testing::Ran;
using nlohmann::json;

using Scores = std::map<std::string, int>;
// Rule id → points deducted; every rule not named deducts 0.
using Deducted = std::map<std::string, double>;

// expect_scored compares this map as a whole with the report's scores, so a category added to or
// dropped from the report fails there even when its score is 100.
const Scores all_100 = {{"containment", 100}, {"legibility", 100}, {"modularity", 100}, {"quality", 100},
                        {"security", 100}};

// The category must be one of the five in all_100. A misspelt one would be inserted as a sixth
// key, and the comparison with the report would then fail.
Scores with(std::string category, int score) {
  Scores s = all_100;
  s[category] = score;
  return s;
}

// Gives a file of exactly n lines, each closed by a newline. The lines are all comments, so the
// size of a file can be varied while the other rules have no code to deduct for.
std::string comment_lines(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) text += "// line " + std::to_string(i) + "\n";
  return text;
}

// The checks here do not stop the caller, and the parse does not throw. After a failed run the
// result may be a discarded value, so callers test it with is_object, or pass it to expect_scored,
// which does.
json scan(const std::string& args) {
  const Ran r = jeqdev("scan " + args);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  return json::parse(r.out, nullptr, false);
}

// The assertion leaves this function and not the test that called it. A caller that goes on to
// index the report has to make sure itself that it is an object.
void expect_scored(const json& report, const Scores& scores, const Deducted& deducted) {
  ASSERT_TRUE(report.is_object());
  EXPECT_EQ(report["scores"], json(scores));
  for (const auto& entry : report["rules"]) {
    const std::string rule = entry["rule"];
    const auto it = deducted.find(rule);
    // EXPECT_DOUBLE_EQ allows for no more than floating-point noise, so the expected deductions
    // must be written as the report rounds them: 14.2 passes where a closer 14.17 would fail.
    EXPECT_DOUBLE_EQ(entry["deducted"].get<double>(), it == deducted.end() ? 0.0 : it->second) << rule;
  }
}

TEST(JeqdevScan, CleanCrateScores100Everywhere) {
  const std::string dir = std::string(JEQ_FIXTURES) + "/scan/clean";
  const Ran r = jeqdev("scan " + dir);
  ASSERT_EQ(r.code, 0) << r.err;
  const json report = json::parse(r.out, nullptr, false);
  expect_scored(report, all_100, {});
  // Has to be raised or lowered with the number of rules that are on by default.
  EXPECT_EQ(report["rules"].size(), 17u);  // unbounded-send-sync is off by default
  // The whole object is compared, so a new key in scan fails here. The run time differs from run
  // to run and is therefore copied from the report itself, while the jeq version is fixed and has
  // to follow each version change.
  EXPECT_EQ(report["scan"], (json{{"damaged", json::array()},
                                  {"files", 3},
                                  {"jeq", "0.1.22"},
                                  {"left_out", json::array()},
                                  {"lines", 62},
                                  {"ms", report["scan"]["ms"]}}));
  EXPECT_TRUE(report["config"]["config_path"].is_null());
  // Two-space JSON with the keys sorted at every level.
  EXPECT_TRUE(r.out.starts_with("{\n  \"config\": {\n    \"config_path\": null,\n    \"exclude\": [],\n")) << r.out;
  // Finds a key of the outermost object by its indentation of exactly two spaces. The lines key
  // inside scan is indented by four, so it does not match and the order checks below see the top
  // level alone.
  const auto at = [&](const char* key) { return r.out.find(std::string("\n  \"") + key + "\": "); };
  EXPECT_LT(at("config"), at("lines"));
  EXPECT_LT(at("lines"), at("rules"));
  EXPECT_LT(at("rules"), at("scan"));
  EXPECT_LT(at("scan"), at("scores"));
}

// One row of KnownScores: a crate to write, an optional project configuration and the outcome
// expected from it.
struct Case {
  std::string name;
  std::map<std::string, int> files;  // path → number of comment lines
  std::string project;               // jeq.json, when not empty
  Scores scores;
  Deducted deducted;
};

// One file of 1,200 lines: 1 / 0.12 = 8.33 oversized files per 10k lines
// costs 14.2 of 25, and a line share of 1.0 costs all 15.
const std::map<std::string, int> big = {{"src/lib.rs", 1200}};
// The same file among 10,000 lines: one oversized file per 10k, a share of 0.12.
const std::map<std::string, int> big_among_10k = {{"src/lib.rs", 1200}, {"src/a.rs", 1000}, {"src/b.rs", 1000},
                                                  {"src/c.rs", 1000},   {"src/d.rs", 1000}, {"src/e.rs", 1000},
                                                  {"src/f.rs", 1000},   {"src/g.rs", 1000}, {"src/h.rs", 1000},
                                                  {"src/i.rs", 800}};

TEST(JeqdevScan, KnownScores) {
  // The expected score is 100 less the deductions, rounded to a whole number: 100 - 14.2 - 15.0 =
  // 70.8 gives 71, and 100 - 14.2 = 85.8 gives 86. With the weight of -15 the second term is
  // added, 100 - 14.2 + 15.0 = 100.8, which gives 101. In the custom-weight case the deduction
  // runs linearly from free to full: (1.0 - 0.3) / (2 - 0.3) * 25 = 10.3 and (0.12 - 0.1) / (0.18
  // - 0.1) * 30 = 7.5, leaving 82.2.
  const std::vector<Case> cases = {
      {"one 1,200-line file", big, "", with("modularity", 71),
       {{"oversized-files", 14.2}, {"oversized-line-share", 15.0}}},
      {"10.3 and 7.5 in one category leave 82", big_among_10k,
       R"({"version": 1, "rules": {"oversized-files": {"weight": 25, "free": 0.3, "full": 2},
                                   "oversized-line-share": {"weight": 30, "free": 0.1, "full": 0.18}}})",
       with("modularity", 82), {{"oversized-files", 10.3}, {"oversized-line-share", 7.5}}},
      {"a file of exactly the limit is not oversized", {{"src/lib.rs", 1000}}, "", all_100, {}},
      {"a disabled rule costs nothing", big,
       R"({"version": 1, "rules": {"oversized-line-share": {"enabled": false}}})", with("modularity", 86),
       {{"oversized-files", 14.2}}},
      {"a category whose rules are all off scores 100", big,
       R"({"version": 1, "rules": {"oversized-files": {"enabled": false}, "oversized-line-share": {"enabled": false},
                                   "crate-type-scatter": {"enabled": false}}})",
       all_100, {}},
      {"excluded files are not measured", {{"src/lib.rs", 10}, {"src/gen/big.rs", 5000}},
       R"({"version": 1, "exclude": ["src/gen"]})", all_100, {}},
      {"a negative weight lifts the score over 100", big,
       R"({"version": 1, "rules": {"oversized-line-share": {"weight": -15}}})", with("modularity", 101),
       {{"oversized-files", 14.2}, {"oversized-line-share", -15.0}}},
  };
  // Each case gets a tree of its own, so neither source files nor a jeq.json carry over into the
  // next one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    tree.write("Cargo.toml", "[package]\nname = \"demo\"\nversion = \"0.1.0\"\n");
    for (const auto& [path, lines] : c.files) tree.write(path, comment_lines(lines));
    // Placed in the root of the crate, where scan picks it up without a --config argument. Cases
    // with an empty project run on the default rules.
    if (!c.project.empty()) tree.write("jeq.json", c.project);
    const json report = scan(tree.path());
    expect_scored(report, c.scores, c.deducted);
  }
}

TEST(JeqdevScan, OversizedFileEntry) {
  TempTree tree;
  tree.write("Cargo.toml", "[package]\nname = \"demo\"\nversion = \"0.1.0\"\n");
  tree.write("src/lib.rs", comment_lines(1200));
  const json report = scan(tree.path());
  ASSERT_TRUE(report.is_object());
  // Looks the rule up by its id, so the test does not depend on the order in which the report
  // lists the rules.
  const auto entry = std::find_if(report["rules"].begin(), report["rules"].end(),
                                  [](const json& e) { return e["rule"] == "oversized-files"; });
  // Must stop the test here, since the lines below dereference the iterator.
  ASSERT_NE(entry, report["rules"].end());
  // The finding is about the file as a whole, so its line is 0 and it has no quoted text.
  EXPECT_EQ((*entry)["findings"],
            json::parse(R"([{"file": "src/lib.rs", "line": 0, "what": "1200 lines, over the 1000-line standard"}])"));
  EXPECT_EQ((*entry)["total_findings"], 1);
  // One oversized file in 1,200 lines is 1 / 0.12 = 8.3333 per 10,000 lines, reported to three
  // decimals.
  EXPECT_DOUBLE_EQ((*entry)["value"].get<double>(), 8.333);
  EXPECT_EQ((*entry)["capped"], false);
  EXPECT_EQ((*entry)["category"], "modularity");
  EXPECT_EQ((*entry)["language"], "rust");
  // The wording of describes and remedy may change freely; they just must not be empty.
  EXPECT_FALSE((*entry)["describes"].get<std::string>().empty());
  EXPECT_FALSE((*entry)["remedy"].get<std::string>().empty());
  EXPECT_EQ(report["lines"], 1200);
  EXPECT_EQ(report["scan"]["lines"], 1200);
}

TEST(JeqdevScan, QuotesTheLineOfAFinding) {
  TempTree tree;
  tree.write("Cargo.toml", "[package]\nname = \"demo\"\nversion = \"0.1.0\"\n");
  tree.write("src/lib.rs", "//! Demo.\r\n  #![allow(dead_code)]  \r\n\r\npub fn a() {}\r\n");
  const json report = scan(tree.path());
  ASSERT_TRUE(report.is_object());
  const auto entry = std::find_if(report["rules"].begin(), report["rules"].end(),
                                  [](const json& e) { return e["rule"] == "undocumented-suppressions"; });
  ASSERT_NE(entry, report["rules"].end());
  // An assertion, because the next line takes element 0.
  ASSERT_EQ((*entry)["findings"].size(), 1u);
  const json& finding = (*entry)["findings"][0];
  // Lines are counted from 1, which leaves 0 free for findings about a whole file.
  EXPECT_EQ(finding["line"], 2);
  // Without the CR and the trailing blanks, with the leading ones.
  EXPECT_EQ(finding["text"], "  #![allow(dead_code)]");
}

TEST(JeqdevScan, ErrorsGoToStderrWithExitOne) {
  TempTree tree;
  const std::string bad = tree.write("bad.json", "not json");
  tree.write("crate/Cargo.toml", "[package]\nname = \"demo\"\nversion = \"0.1.0\"\n");
  struct Failing {
    std::string args;
    std::string err;
  };
  // The cases are no directory, one argument too many, a directory that does not exist and a
  // configuration that is not JSON. For the last, the message names the configuration file and not
  // the crate, and column 2 is the o of "not json".
  for (const auto& c : {Failing{"", "usage: jeqdev scan DIR [--config FILE]\n"},
                        Failing{"a b", "usage: jeqdev scan DIR [--config FILE]\n"},
                        Failing{tree.path("none"), tree.path("none") + ": No such file or directory\n"},
                        Failing{tree.path("crate") + " --config " + bad, bad + ": expected ident at line 1 column 2\n"}}) {
    const Ran r = jeqdev("scan " + c.args);
    EXPECT_EQ(r.code, 1) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
    // A failed scan prints no partial report, so whoever reads stdout gets either a whole one or
    // nothing.
    EXPECT_EQ(r.out, "") << c.args;
  }
}

// A root that is no directory it can open is named with the system's reason;
// the manifest reader's word is only for a readable directory without one.
TEST(JeqdevScan, ARootThatCannotBeReadIsNamed) {
  namespace fs = std::filesystem;
  TempTree tree;
  // Root reads every directory: the commands then run as nobody, who needs
  // to reach the tree.
  fs::permissions(tree.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
  // Permission bits do not stop root, so without the change of user the unreadable directory would
  // be read and its case would fail. For an ordinary user the prefix is empty and the command runs
  // directly.
  const std::string as = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  tree.write("file.rs", "fn f() {}\n");
  tree.write("plain/src/lib.rs", "fn f() {}\n");
  tree.write("plain/README.md", "no manifest here\n");
  tree.write("locked/Cargo.toml", "[package]\nname = \"demo\"\nversion = \"0.1.0\"\n");
  tree.mkdir("empty");
  // Comes after the manifest has been written, because a directory without permissions would
  // refuse the file. The manifest is there so that the error can come from the permissions alone
  // and not from a crate without one.
  fs::permissions(tree.path("locked"), fs::perms::none);
  const std::string no_manifest = "cargo metadata: no Cargo.toml anywhere in the snapshot";
  struct Case {
    std::string name;
    std::string root;
    std::string err;
  };
  // The first three expectations take the reason from strerror, so they follow the wording of the
  // system the test runs on. The last two directories can be opened, and there the manifest
  // message applies.
  const Case cases[] = {
      {"missing", tree.path("missing"), tree.path("missing") + ": " + std::strerror(ENOENT)},
      {"a file", tree.path("file.rs"), tree.path("file.rs") + ": " + std::strerror(ENOTDIR)},
      {"unreadable directory", tree.path("locked"), tree.path("locked") + ": " + std::strerror(EACCES)},
      {"empty directory", tree.path("empty"), no_manifest},
      {"directory without a manifest", tree.path("plain"), no_manifest},
  };
  // Three commands over five roots, fifteen runs: all of the commands must report a bad root in
  // the same words.
  for (const auto& c : cases)
    for (const std::string command : {"scan ", "facts ", "score-tree "}) {
      SCOPED_TRACE(command + c.name);
      // score-tree also needs an id; without one it would print its usage line and never get to
      // the root.
      const Ran r = jeqdev(command + c.root + (command == "score-tree " ? " tree:1" : ""), as);
      EXPECT_EQ(r.code, 1);
      EXPECT_EQ(r.err, c.err + "\n");
      EXPECT_EQ(r.out, "");
    }
  // Gives the owner access again. With no permissions on the directory, a user other than root
  // could not delete the manifest inside it when the tree is cleared away.
  fs::permissions(tree.path("locked"), fs::perms::owner_all);
}

TEST(JeqdevScoreTree, OneScorePerIdWithTheCacheShowing) {
  const std::string clean = std::string(JEQ_FIXTURES) + "/scan/clean";
  TempTree home;
  // A configuration home of its own, so a rules.json of the user's is not picked up.
  ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
  // The order of the ids shows how far the cache reaches. The second tree:1 follows itself and is
  // answered from the cache; the last one comes after tree:2 and is computed again, so one result
  // is kept and a new id replaces it.
  const Ran r = jeqdev("score-tree " + clean + " tree:1 tree:1 tree:2 tree:1");
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<json> scores;
  // Splits the output into one JSON value per line. A last line without its newline is not
  // collected, so the count below also checks that the output ends in one.
  for (std::size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1)
    scores.push_back(json::parse(r.out.substr(at, end - at), nullptr, false));
  ASSERT_EQ(scores.size(), 4u);
  std::vector<std::pair<std::string, bool>> seen;
  for (const auto& s : scores) seen.emplace_back(s["id"], s["cached"]);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{
                      {"tree:1", false}, {"tree:1", true}, {"tree:2", false}, {"tree:1", false}}));
  EXPECT_EQ(scores[1]["report"], scores[0]["report"]);
  // A cached answer repeats the time of the run that produced it and not the time of the lookup.
  EXPECT_EQ(scores[1]["ms"], scores[0]["ms"]);
  EXPECT_EQ(scores[0]["report"]["scores"], json(all_100));
  // Fields in their own order, not sorted.
  EXPECT_TRUE(r.out.starts_with(R"({"id":"tree:1","report":{"config":)")) << r.out.substr(0, 80);

  const Ran bad = jeqdev("score-tree " + home.path("none") + " tree:1");
  EXPECT_EQ(bad.code, 1);
  EXPECT_EQ(bad.err, home.path("none") + ": No such file or directory\n");
  // An id is required; the root alone gives the usage line.
  EXPECT_EQ(jeqdev("score-tree " + clean).err, "usage: jeqdev score-tree ROOT ID [ID...]\n");
  ::unsetenv("XDG_CONFIG_HOME");
}

// Crates from Debian's librust-*-dev packages, where installed.
TEST(JeqdevScan, RealCratesScanToAReport) {
  const std::filesystem::path registry = "/usr/share/cargo/registry";
  std::vector<std::filesystem::path> crates;
  std::error_code ec;
  // With the error code passed in, a missing registry gives an empty loop instead of an exception,
  // and the test is then skipped.
  for (const auto& entry : std::filesystem::directory_iterator(registry, ec))
    if (entry.is_directory()) crates.push_back(entry.path());
  if (crates.empty()) GTEST_SKIP() << "no crates under " << registry;
  // Directory order is unspecified; sorting makes the same machine pick the same crates each time.
  std::sort(crates.begin(), crates.end());
  // A spread of sizes, not every crate: the benchmark covers the largest.
  std::vector<std::filesystem::path> chosen;
  // Steps through the sorted list by a sixth of its length: 100 crates give a step of 16 and the
  // seven indices 0, 16, 32 and so on up to 96. Under six crates the division gives 0, and the
  // lower bound of 1 keeps the loop moving.
  for (std::size_t i = 0; i < crates.size(); i += std::max<std::size_t>(1, crates.size() / 6))
    chosen.push_back(crates[i]);
  for (const auto& crate : chosen) {
    SCOPED_TRACE(crate.string());
    const Ran r = jeqdev("scan " + crate.string());
    ASSERT_EQ(r.code, 0) << r.err;
    const json report = json::parse(r.out, nullptr, false);
    ASSERT_TRUE(report.is_object());
    // Scores of real crates change with the installed packages, so the checks stop at the shape of
    // the report: some files measured and all five categories scored.
    EXPECT_GT(report["scan"]["files"].get<int>(), 0);
    EXPECT_EQ(report["scores"].size(), 5u);
  }
}

}  // namespace
