/*
 * Runs Config::resolve and Config::from_text against real files, links and environment variables,
 * and compares the values, the chosen path, the origins or the exact error text. The JSON files
 * are tiny, and where several compete either a distinct min_score or the returned path tells which
 * one was read. Environment variables and the working directory belong to the whole process, so
 * loops and tests that change them reset them before anything that depends on them. The error
 * texts are pinned whole, including whether a path or label stands in front.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <string>

#include "jeq_score/config.hpp"
#include "tests/support/temp_tree.hpp"

namespace jeq_score::config {
namespace {

using Resolve = jeq_score::testing::CleanEnvironment;
using jeq_score::testing::TempTree;

// Nothing in the search stops it at the tree's root, so this also needs the directories above the
// tree to hold no project file.
TEST_F(Resolve, WithoutAnyFileOrVariableGivesTheBuiltInStandard) {
  TempTree tree;
  auto config = Config::resolve(std::nullopt, tree.mkdir("a/b"));
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->rules, defaults());
  // One origin for each built-in rule; adding a rule to defaults() changes this number.
  ASSERT_EQ(config->origins.size(), 18u);
  for (const auto& [id, origin] : config->origins) EXPECT_EQ(origin, Origin::builtin) << id;
  EXPECT_TRUE(config->exclude.empty());
  EXPECT_FALSE(config->min_score);
  EXPECT_FALSE(config->path);
}

// A project file of the start directory that links out of it is refused,
// found or named; a file named from elsewhere may be a link.
TEST_F(Resolve, AProjectFileLinkingOutOfItsRepositoryIsRefused) {
  // The scores identify the file that was read: 77 is the one outside the repository and 55 the
  // one inside.
  TempTree tree;
  const std::string outside = tree.write("private/secret.json", R"({"min_score": 77})");
  const std::string repo = tree.mkdir("repo");
  tree.write("repo/real.json", R"({"min_score": 55})");
  // ASSERT_EQ leaves only the lambda, which has to return void for it to compile. A link that
  // fails is recorded, but the test body carries on.
  const auto link = [&](const std::string& rel, const std::string& target) {
    ASSERT_EQ(::symlink(target.c_str(), tree.path(rel).c_str()), 0) << rel;
  };
  // Both project names link out. The search meets jeq.json first and stops there, which is why the
  // first case's error names that file and not the hidden one.
  link("repo/jeq.json", outside);
  link("repo/.jeq.json", outside);
  // A relative target is resolved from the link's own directory, so this one leads to
  // repo/real.json and stays inside.
  link("repo/inside.json", "real.json");
  // Lies beside the repository, so its path is not one of the two project names of the start
  // directory and the link is followed.
  link("elsewhere.json", outside);
  const std::string refused = ": links outside the repository and is not read";
  struct Case {
    std::optional<std::string> file;
    // Relative to repo, and null when the variable stays unset.
    const char* jeq_config;
    std::string error;  // empty: read, with the min score below
    int min_score = 0;
  } cases[] = {
      {std::nullopt, nullptr, repo + "/jeq.json" + refused},
      {repo + "/jeq.json", nullptr, repo + "/jeq.json" + refused},
      {repo + "/.jeq.json", nullptr, repo + "/.jeq.json" + refused},
      {repo + "/inside.json", nullptr, "", 55},
      {tree.path("elsewhere.json"), nullptr, "", 77},
      {std::nullopt, "../elsewhere.json", "", 77},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.value_or(c.jeq_config ? c.jeq_config : "search"));
    // Gives repo/../elsewhere.json. A file chosen through JEQ_CONFIG goes straight to being read,
    // so the 77 behind the link is expected.
    if (c.jeq_config) set("JEQ_CONFIG", tree.path(std::string("repo/") + c.jeq_config).c_str());
    auto config = Config::resolve(c.file, repo);
    ::unsetenv("JEQ_CONFIG");
    if (!c.error.empty()) {
      // ASSERT rather than EXPECT: error() may only be called on a result that holds an error.
      ASSERT_FALSE(config);
      EXPECT_EQ(config.error(), c.error);
    } else {
      ASSERT_TRUE(config) << config.error();
      EXPECT_EQ(config->min_score, std::optional<std::uint32_t>(c.min_score));
    }
  }
}

TEST_F(Resolve, SearchesUpwardForTheFirstProjectFile) {
  struct Case {
    const char* name;
    // A trailing slash asks for a directory instead of a file.
    std::vector<const char*> files;  // relative to the tree; the search starts in "a/b"
    const char* chosen;              // none when empty
  } cases[] = {
      {"both names in one directory", {"a/b/jeq.json", "a/b/.jeq.json"}, "a/b/jeq.json"},
      {"hidden name in start beats parent", {"a/b/.jeq.json", "a/jeq.json"}, "a/b/.jeq.json"},
      {"found in an ancestor", {"jeq.json"}, "jeq.json"},
      {"a directory named jeq.json is passed over", {"a/b/jeq.json/", "a/.jeq.json"}, "a/.jeq.json"},
      {"nothing anywhere", {"a/b/jeq.json/"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh tree for each case, since a file left by an earlier one would be found by the next
    // search.
    TempTree tree;
    tree.mkdir("a/b");
    for (std::string file : c.files) {
      if (file.ends_with('/')) tree.mkdir(file);
      else tree.write(file, R"({"min_score": 5})");
    }
    auto config = Config::resolve(std::nullopt, tree.path("a/b"));
    ASSERT_TRUE(config) << config.error();
    // An empty name means that no file is expected, only the built-in rules and an unset path.
    if (*c.chosen) {
      EXPECT_EQ(config->path, tree.path(c.chosen));
      EXPECT_EQ(config->min_score, 5u);
    } else {
      EXPECT_FALSE(config->path);
    }
  }
}

// All three sources are present at once, and each check shows the next one winning when the one
// before it is absent.
TEST_F(Resolve, ChoosesExplicitFileThenJeqConfig) {
  TempTree tree;
  const auto root_file = tree.write("jeq.json", R"({"min_score": 1})");
  const auto named = tree.write("named.json", R"({"min_score": 2})");
  const auto explicit_file = tree.write("explicit.json", R"({"min_score": 3})");
  set("JEQ_CONFIG", named.c_str());
  EXPECT_EQ(Config::resolve(std::nullopt, tree.path())->path, named);
  // The explicit file wins while JEQ_CONFIG is still set; the search reaches jeq.json only after
  // the variable is removed.
  EXPECT_EQ(Config::resolve(explicit_file, tree.path())->path, explicit_file);
  ::unsetenv("JEQ_CONFIG");
  EXPECT_EQ(Config::resolve(std::nullopt, tree.path())->path, root_file);
}

TEST_F(Resolve, RelativeStartKeepsRelativeLabels) {
  TempTree tree;
  // Above the empty path the search stops: the tree root's file is not reached.
  tree.write("jeq.json", R"({})");
  // The unknown rule is there to force an error, because the message shows the label under which
  // the file was opened.
  tree.write("a/jeq.json", R"({"rules": {"no-such-rule": {}}})");
  tree.mkdir("a/b");
  const std::string previous = std::filesystem::current_path();
  ASSERT_EQ(::chdir(tree.path("a").c_str()), 0);
  // The search tries both names in b, then in its parent, the empty path, where the joined name is
  // plain jeq.json. With a as the working directory that is a/jeq.json, so the message carries no
  // directory.
  auto config = Config::resolve(std::nullopt, "b");
  // Restored before the assertions, because a failing ASSERT returns at once and would leave later
  // tests in the wrong directory.
  std::filesystem::current_path(previous);
  ASSERT_FALSE(config);
  EXPECT_EQ(config.error(), "jeq.json: no rule named 'no-such-rule'. Run `jeq score --explain` for the list.");
}

TEST_F(Resolve, FailureMessages) {
  TempTree tree;
  const auto dir = tree.mkdir("dir");
  // In UTF-8 the byte E9 opens a three-byte sequence, and the quote that follows cannot continue
  // it.
  const auto latin1 = tree.write("latin1.json", "{\"exclude\": [\"caf\xE9\"]}");
  // Column 15 in the expected message is the closing brace, the character after the trailing
  // comma.
  const auto broken = tree.write("broken.json", "{\"version\": 1,}");
  // Wrong in two ways on purpose: the version message has to win over the unknown rule.
  const auto newer = tree.write("newer.json", R"({"version": 2, "rules": {"no-such-rule": {}}})");
  // The first id is valid and the second differs only in case, so ids must match exactly.
  const auto unknown = tree.write("unknown.json", R"({"rules": {"exit-in-library": {}, "Exit-In-Library": {}}})");
  const auto array = tree.write("array.json", "[1]");
  // Only free is given, so full keeps its built-in 15. Equal values fail because full must be
  // strictly greater. The message has no path, since validation sees the merged rules and not the
  // file.
  const auto inverted = tree.write("inverted.json", R"({"rules": {"exit-in-library": {"free": 15}}})");
  struct Case {
    std::string file;
    std::string message;
  } cases[] = {
      {tree.path("missing.json"), tree.path("missing.json") + ": No such file or directory"},
      {dir, dir + ": Is a directory"},
      {latin1, latin1 + ": stream did not contain valid UTF-8"},
      {broken, broken + ": trailing comma at line 1 column 15"},
      {array, array + ": invalid type: sequence, expected struct ConfigFile at line 1 column 1"},
      {newer, newer + ": config version 2 is newer than this build understands (1)"},
      {unknown, unknown + ": no rule named 'Exit-In-Library'. Run `jeq score --explain` for the list."},
      {inverted, "rule 'exit-in-library': full (15) must be greater than free (15)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto config = Config::resolve(c.file, tree.path());
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error(), c.message);
  }
}

// The text before the colon is the path, here empty. The error also shows that an empty variable
// does not fall back to the search.
TEST_F(Resolve, EmptyJeqConfigNamesTheEmptyPath) {
  TempTree tree;
  set("JEQ_CONFIG", "");
  auto config = Config::resolve(std::nullopt, tree.path());
  ASSERT_FALSE(config);
  EXPECT_EQ(config.error(), ": No such file or directory");
}

TEST_F(Resolve, ProjectFileLayer) {
  TempTree tree;
  // Covers the ways a patch can say little or much: an empty object, a null field, fields that
  // replace, and a parameter the rule does not have by default.
  const auto file = tree.write("jeq.json", R"({
    "version": 1, "min_score": 75, "exclude": ["src/generated", "b"],
    "rules": {
      "duplicated-bodies": {},
      "exit-in-library": {"weight": null, "free": 2, "category": "own", "enabled": false},
      "oversized-files": {"params": {"max_lines": 2000, "tolerance": 3}}
    }})");
  auto config = Config::resolve(std::nullopt, tree.path());
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->path, file);
  EXPECT_EQ(config->min_score, 75u);
  EXPECT_EQ(config->exclude, (std::vector<std::string>{"src/generated", "b"}));
  // The empty patch leaves the rule equal to its default, yet its origin becomes config.
  EXPECT_EQ(config->rules.at("duplicated-bodies"), defaults().at("duplicated-bodies"));
  EXPECT_EQ(config->origins.at("duplicated-bodies"), Origin::config);
  const Rule& exit = config->rules.at("exit-in-library");
  // A null weight counts as not given, so the built-in 30 stays.
  EXPECT_EQ(exit.weight, 30);
  EXPECT_EQ(exit.free, 2);
  EXPECT_EQ(exit.category, "own");
  EXPECT_FALSE(exit.enabled);
  // Params merge by name: max_lines goes from 1000 to 2000 and tolerance is new.
  EXPECT_EQ(config->rules.at("oversized-files").params,
            (std::map<std::string, double>{{"max_lines", 2000}, {"tolerance", 3}}));
  EXPECT_EQ(config->origins.at("hand-built-json"), Origin::builtin);

  // A parameter the file added is looked up in the environment too.
  set("JEQ_RULE_OVERSIZED_FILES_PARAM_TOLERANCE", "4");
  set("JEQ_RULE_DUPLICATED_BODIES_PARAM_TOLERANCE", "4");  // the rule has no such parameter
  set("JEQ_RULE_EXIT_IN_LIBRARY_ENABLED", "yes");
  // The file is still in place, so these values come from the variables on top of it: tolerance
  // goes from 3 to 4, and "yes" turns on the rule the file had disabled.
  config = Config::resolve(std::nullopt, tree.path());
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->rules.at("oversized-files").params.at("tolerance"), 4);
  EXPECT_EQ(config->origins.at("oversized-files"), Origin::env);
  // The variable for a parameter this rule lacks is not looked up, so the origin stays at config.
  EXPECT_EQ(config->origins.at("duplicated-bodies"), Origin::config);
  EXPECT_TRUE(config->rules.at("exit-in-library").enabled);
  EXPECT_EQ(config->origins.at("exit-in-library"), Origin::env);
}

TEST_F(Resolve, EnabledVariable) {
  // Letter case is ignored but space is not trimmed, so " true" disables the rule just as "0"
  // does.
  struct Case {
    const char* value;
    bool enabled;
  } cases[] = {{"Yes", true}, {"TRUE", true}, {"1", true}, {"true", true}, {"on", false}, {"y", false},
               {" true", false}, {"", false}, {"0", false}};
  TempTree tree;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    set("JEQ_RULE_UNBOUNDED_SEND_SYNC_ENABLED", c.value);
    set("JEQ_RULE_HAND_BUILT_JSON_ENABLED", c.value);
    auto config = Config::resolve(std::nullopt, tree.path());
    ASSERT_TRUE(config) << config.error();
    // The two rules start from opposite defaults, this one off and hand-built-json on, so each
    // value must visibly change one of them. "on" turns hand-built-json off, and "1" turns this
    // one on.
    EXPECT_EQ(config->rules.at("unbounded-send-sync").enabled, c.enabled);
    EXPECT_EQ(config->rules.at("hand-built-json").enabled, c.enabled);
    EXPECT_EQ(config->origins.at("hand-built-json"), Origin::env);
  }
}

// Numbers may have a fraction, an exponent or a leading plus: "1e1" is 10 and "+800" is 800. The
// limits still have to be in order, here full 10 above free 0.5.
TEST_F(Resolve, NumberVariables) {
  TempTree tree;
  set("JEQ_RULE_EXIT_IN_LIBRARY_WEIGHT", "35");
  set("JEQ_RULE_EXIT_IN_LIBRARY_FREE", "0.5");
  set("JEQ_RULE_EXIT_IN_LIBRARY_FULL", "1e1");
  set("JEQ_RULE_OVERSIZED_LINE_SHARE_PARAM_MAX_LINES", "+800");
  auto config = Config::resolve(std::nullopt, tree.path());
  ASSERT_TRUE(config) << config.error();
  const Rule& exit = config->rules.at("exit-in-library");
  EXPECT_EQ(exit.weight, 35);
  EXPECT_EQ(exit.free, 0.5);
  EXPECT_EQ(exit.full, 10);
  EXPECT_EQ(config->origins.at("exit-in-library"), Origin::env);
  EXPECT_EQ(config->rules.at("oversized-line-share").params.at("max_lines"), 800);
  EXPECT_EQ(config->origins.at("oversized-line-share"), Origin::env);
}

TEST_F(Resolve, EnvironmentAndValidationMessages) {
  // One variable is set in each case, and the other limit stays at its default. With a free of
  // 0.12, a full of 0.1 is too low. Space before or after a number makes it unreadable.
  struct Case {
    const char* variable;
    const char* value;
    const char* message;
  } cases[] = {
      {"JEQ_RULE_EXIT_IN_LIBRARY_WEIGHT", " 30", "JEQ_RULE_EXIT_IN_LIBRARY_WEIGHT is not a number"},
      {"JEQ_RULE_EXIT_IN_LIBRARY_FREE", "", "JEQ_RULE_EXIT_IN_LIBRARY_FREE is not a number"},
      {"JEQ_RULE_EXIT_IN_LIBRARY_FULL", "ten", "JEQ_RULE_EXIT_IN_LIBRARY_FULL is not a number"},
      {"JEQ_RULE_OVERSIZED_FILES_PARAM_MAX_LINES", "1000 ",
       "JEQ_RULE_OVERSIZED_FILES_PARAM_MAX_LINES is not a number"},
      {"JEQ_RULE_DUPLICATED_BODIES_FREE", "3", "rule 'duplicated-bodies': full (3) must be greater than free (3)"},
      {"JEQ_RULE_BARE_STRING_PARAMS_FULL", "0.1",
       "rule 'bare-string-params': full (0.1) must be greater than free (0.12)"},
      // NaN compares false with everything, so it must not slip through.
      {"JEQ_RULE_EXIT_IN_LIBRARY_FREE", "NaN", "rule 'exit-in-library': full (15) must be greater than free (NaN)"},
      {"JEQ_RULE_EXIT_IN_LIBRARY_FULL", "nan", "rule 'exit-in-library': full (NaN) must be greater than free (1)"},
      {"JEQ_RULE_EXIT_IN_LIBRARY_FREE", "inf", "rule 'exit-in-library': full (15) must be greater than free (inf)"},
      {"JEQ_RULE_EXIT_IN_LIBRARY_FULL", "-infinity",
       "rule 'exit-in-library': full (-inf) must be greater than free (1)"},
      // A disabled rule is held to it too.
      {"JEQ_RULE_UNBOUNDED_SEND_SYNC_FULL", "0",
       "rule 'unbounded-send-sync': full (0) must be greater than free (0)"},
  };
  TempTree tree;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable + std::string("=") + c.value);
    // Variables outlive a loop pass, and one left over from the case before could fail first with
    // its own message.
    jeq_score::testing::clear_jeq_environment();
    set(c.variable, c.value);
    auto config = Config::resolve(std::nullopt, tree.path());
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error(), c.message);
    // Both entry points end in the same environment and validation steps, so the text must be the
    // same with no file involved.
    auto from_text = Config::from_text(std::nullopt);
    ASSERT_FALSE(from_text);
    EXPECT_EQ(from_text.error(), c.message);
  }
  // An infinite full above a finite free is a valid ramp.
  jeq_score::testing::clear_jeq_environment();
  set("JEQ_RULE_EXIT_IN_LIBRARY_FULL", "inf");
  EXPECT_TRUE(Config::resolve(std::nullopt, tree.path()));
}

TEST_F(Resolve, MinScoreVariable) {
  // An unreadable value gives an empty score here and not an error, unlike the number variables of
  // a rule. 4294967295 is the largest accepted value, and one more is refused.
  struct Case {
    const char* value;
    std::optional<std::uint32_t> min_score;
  } cases[] = {{"80", 80},           {"+80", 80},           {"0", 0},
               {"4294967295", 4294967295u}, {"80.0", std::nullopt}, {"-1", std::nullopt},
               {"", std::nullopt},   {"4294967296", std::nullopt}, {" 80", std::nullopt}};
  TempTree tree;
  // The 60 appears in no expected result: even a refused variable displaces it.
  tree.write("jeq.json", R"({"min_score": 60})");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    set("JEQ_MIN_SCORE", c.value);
    auto config = Config::resolve(std::nullopt, tree.path());
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->min_score, c.min_score);
  }
}

TEST_F(Resolve, FromText) {
  auto builtin = Config::from_text(std::nullopt);
  ASSERT_TRUE(builtin);
  // An empty object is a file that says nothing, so its rules equal those of no text at all.
  auto empty = Config::from_text("{}");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->rules, defaults());
  EXPECT_FALSE(empty->path);

  auto patched = Config::from_text(R"({"rules": {"exit-in-library": {"weight": 12}}, "exclude": ["x"]})");
  ASSERT_TRUE(patched);
  EXPECT_EQ(patched->rules.at("exit-in-library").weight, 12);
  EXPECT_EQ(patched->origins.at("exit-in-library"), Origin::config);
  EXPECT_FALSE(patched->path);

  // Three kinds of error differ in front: a parse error has no label, one found while applying the
  // file starts with "configuration", and one from validation names only the rule.
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"not json", "expected ident at line 1 column 2"},
      {"{\"rules\": 5}", "invalid type: integer `5`, expected a map at line 1 column 11"},
      {R"({"rules": {"nope": {}}})", "configuration: no rule named 'nope'. Run `jeq score --explain` for the list."},
      {R"({"version": 3})", "configuration: config version 3 is newer than this build understands (1)"},
      {R"({"rules": {"exit-in-library": {"free": 20}}})",
       "rule 'exit-in-library': full (15) must be greater than free (20)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto config = Config::from_text(c.text);
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error(), c.message);
  }
}

}  // namespace
}  // namespace jeq_score::config
