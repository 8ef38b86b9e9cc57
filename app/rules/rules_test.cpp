/*
 * Checks listing the rules in force and editing one field, each test against a temporary
 * repository of its own. An edit goes through set_rule, and its effect is then read back in two
 * ways: by listing the rules again for their origin, and by reading jeq.json from disk, in several
 * tests byte for byte. Refused edits are checked from the other side, by the file still being
 * absent or still holding its old text. Global rules and environment variables are brought in only
 * by the tests that need them.
 */
#include "app/rules/rules.hpp"

#include <gtest/gtest.h>

#include "app/config/project.hpp"
#include "tests/support/workspace.hpp"

namespace {

namespace fs = std::filesystem;
using app_lib::rules::rules_in_force;
using app_lib::rules::set_rule;
using nlohmann::json;

// googletest builds a new fixture object for each test, so no rule file made in one repository is
// seen by the next test.
class Rules : public testing::Test {
 protected:
  std::string root() const { return repo_.path().string(); }
  // Lists the rules anew on each call, so the answer follows the files and the environment as they
  // are at that moment. A misspelt name gives "?", which equals no real origin and fails the
  // comparison.
  std::string origin_of(const std::string& name) const {
    auto listed = rules_in_force(root());
    EXPECT_TRUE(listed.has_value());
    for (const auto& r : *listed) {
      if (r.name == name) return r.origin;
    }
    return "?";
  }
  jeq_test::ConfigHome home_;
  jeq_test::TempDir repo_;
};

TEST_F(Rules, BuiltInRulesAndTheFirstEdit) {
  auto listed = rules_in_force(root());
  ASSERT_TRUE(listed.has_value()) << listed.error();
  // Pins the number of built-in rules: adding or removing one means changing this number too.
  EXPECT_EQ(listed->size(), 18u);
  for (const auto& r : *listed) EXPECT_EQ(r.origin, "default") << r.name;
  EXPECT_TRUE(std::is_sorted(listed->begin(), listed->end(), [](auto& a, auto& b) { return a.name < b.name; }));

  // With no project file yet, the edit creates one that holds just the edited field and the
  // version, not the defaults of the other rules.
  auto moved = set_rule(root(), "hand-built-json", "weight", json(12), std::nullopt);
  ASSERT_TRUE(moved.has_value()) << moved.error();
  // The whole text is compared, so the layout is fixed as well: two-space indent, keys in
  // alphabetical order and a newline at the end.
  EXPECT_EQ(jeq_test::read_file(repo_ / "jeq.json"),
            "{\n  \"rules\": {\n    \"hand-built-json\": {\n      \"weight\": 12\n    }\n  },\n  \"version\": 1\n}\n");
  ASSERT_EQ(moved->changes.size(), 1u);
  EXPECT_EQ(moved->changes[0].rule, "hand-built-json");
  EXPECT_EQ(moved->source, "project");
  EXPECT_EQ(origin_of("hand-built-json"), "project");
  // Origin is told per rule: a project file that does not name a rule leaves that rule's origin at
  // "default".
  EXPECT_EQ(origin_of("shell-invocation"), "default");
  auto j = app_lib::rules::to_json(*moved);
  EXPECT_EQ(j.begin().key(), "changes");
}

TEST_F(Rules, ValuesBecomeTexts) {
  // The value is a JSON string here, yet the file must hold the number 25; a stored "25" would not
  // compare equal.
  ASSERT_TRUE(set_rule(root(), "hand-built-json", "weight", json("25"), std::nullopt).has_value());
  EXPECT_EQ(json::parse(jeq_test::read_file(repo_ / "jeq.json"))["rules"]["hand-built-json"]["weight"], 25);
  // A fraction must come back unchanged, and the reason is stored beside the weight with its outer
  // spaces trimmed.
  ASSERT_TRUE(set_rule(root(), "hand-built-json", "weight", json(0.35), std::string("  lighter  ")).has_value());
  auto doc = json::parse(jeq_test::read_file(repo_ / "jeq.json"));
  EXPECT_EQ(doc["rules"]["hand-built-json"]["weight"], 0.35);
  EXPECT_EQ(doc["rules"]["hand-built-json"]["why"], "lighter");
  ASSERT_TRUE(set_rule(root(), "hand-built-json", "enabled", json(true), std::nullopt).has_value());
  EXPECT_EQ(json::parse(jeq_test::read_file(repo_ / "jeq.json"))["rules"]["hand-built-json"]["enabled"], true);
}

TEST_F(Rules, RefusedEditsWriteNothing) {
  struct {
    json value;
    std::string rule;
    std::string field;
    std::string error;  // empty: any engine message
  } cases[] = {
      {json(nullptr), "hand-built-json", "weight", "weight cannot be null"},
      {json::array({1}), "hand-built-json", "weight", "weight cannot be [1]"},
      {json::object({{"a", 1}}), "hand-built-json", "weight", "weight cannot be {\"a\":1}"},
      {json(1), "no-such-rule", "weight", ""},
      {json("heavy"), "hand-built-json", "weight", ""},
      {json(1), "hand-built-json", "colour", ""},
  };
  // The cases share one repository, which works because each refusal leaves no file, so the next
  // case again starts from none.
  for (const auto& c : cases) {
    auto moved = set_rule(root(), c.rule, c.field, c.value, std::nullopt);
    ASSERT_FALSE(moved.has_value()) << c.value.dump();
    // The messages for null, an array and an object are compared exactly; for the rest it is
    // enough that the edit is refused.
    if (!c.error.empty()) {
      EXPECT_EQ(moved.error(), c.error);
    }
    EXPECT_FALSE(fs::exists(repo_ / "jeq.json"));
  }
}

TEST_F(Rules, EnvironmentOverridesBlockEveryEdit) {
  // The variable's name comes from the rule and field: shell-invocation and weight give
  // SHELL_INVOCATION_WEIGHT after the prefix.
  jeq_test::ScopedEnv env("JEQ_RULE_SHELL_INVOCATION_WEIGHT", "3");
  EXPECT_EQ(origin_of("shell-invocation"), "env");
  // The edited rule is not the overridden one. One override anywhere refuses the edit, and the
  // message names the overriding rule, not the edited one.
  auto moved = set_rule(root(), "hand-built-json", "weight", json(1), std::nullopt);
  ASSERT_FALSE(moved.has_value());
  EXPECT_EQ(moved.error(),
            "'shell-invocation' is overridden by an environment variable, which beats the file. Unset it before "
            "editing rules here.");
  EXPECT_FALSE(fs::exists(repo_ / "jeq.json"));
}

// The first project edit starts from the global document. The weight 9 and the exclude list are
// carried into jeq.json next to the new weight 12, so shell-invocation turns from "global" to
// "project" while its value stays the same.
TEST_F(Rules, GlobalRulesStartTheProjectFile) {
  ASSERT_TRUE(app_lib::config::save_global_rules(
                  json::parse(R"({"version": 1, "rules": {"shell-invocation": {"weight": 9}}, "exclude": ["gen/"]})"))
                  .has_value());
  EXPECT_EQ(origin_of("shell-invocation"), "global");
  EXPECT_EQ(origin_of("hand-built-json"), "default");
  ASSERT_TRUE(set_rule(root(), "hand-built-json", "weight", json(12), std::nullopt).has_value());
  auto doc = json::parse(jeq_test::read_file(repo_ / "jeq.json"));
  EXPECT_EQ(doc["rules"]["shell-invocation"]["weight"], 9);
  EXPECT_EQ(doc["exclude"], json::array({"gen/"}));
  EXPECT_EQ(origin_of("shell-invocation"), "project");
}

TEST_F(Rules, ADirectoryNamedJeqJsonCountsAsAbsent) {
  // The path exists but is no regular file, so it must neither fail the listing nor count as a
  // project file.
  fs::create_directory(repo_ / "jeq.json");
  auto listed = rules_in_force(root());
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(listed->front().origin, "default");
}

TEST_F(Rules, BrokenProjectFiles) {
  jeq_test::write_file(repo_ / "jeq.json", "{");
  auto listed = rules_in_force(root());
  ASSERT_FALSE(listed.has_value());
  // Only the start is compared, since the rest is the JSON parser's own wording.
  EXPECT_TRUE(listed.error().starts_with((repo_ / "jeq.json").string() + " is not valid JSON: ")) << listed.error();
  // Valid JSON this time, but with a version that both listing and editing refuse; the file must
  // keep its exact bytes.
  jeq_test::write_file(repo_ / "jeq.json", R"({"version": 9})");
  EXPECT_FALSE(rules_in_force(root()).has_value());
  EXPECT_FALSE(set_rule(root(), "hand-built-json", "weight", json(1), std::nullopt).has_value());
  EXPECT_EQ(jeq_test::read_file(repo_ / "jeq.json"), R"({"version": 9})");
}

// Setting the value already there succeeds with an empty change list, yet the file is still
// rewritten: the compact input comes back in the editor's indented layout.
TEST_F(Rules, SameValueIsWrittenWithoutChanges) {
  jeq_test::write_file(repo_ / "jeq.json", R"({"version":1,"rules":{"hand-built-json":{"weight":12}}})");
  auto moved = set_rule(root(), "hand-built-json", "weight", json(12), std::nullopt);
  ASSERT_TRUE(moved.has_value()) << moved.error();
  EXPECT_TRUE(moved->changes.empty());
  EXPECT_FALSE(moved->tightens);
  EXPECT_EQ(jeq_test::read_file(repo_ / "jeq.json"),
            "{\n  \"rules\": {\n    \"hand-built-json\": {\n      \"weight\": 12\n    }\n  },\n  \"version\": 1\n}\n");
}

// A link out of the repository is neither read nor written through; one that
// stays inside is read and then replaced by the file.
TEST_F(Rules, ALinkedProjectFileIsReplacedNotWrittenThrough) {
  jeq_test::TempDir outside;
  jeq_test::write_file(outside / "jeq.json", R"({"version":1,"rules":{}})");
  fs::create_symlink(outside / "jeq.json", repo_ / "jeq.json");
  // A dangling link: writing through it would create the file "planted" outside, which is what the
  // checks below look for.
  fs::create_symlink(outside / "planted", repo_ / "jeq.writing");
  auto refused = set_rule(root(), "hand-built-json", "weight", json(12), std::nullopt);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), (repo_ / "jeq.json").string() + ": links outside the repository and is not read");
  EXPECT_EQ(jeq_test::read_file(outside / "jeq.json"), R"({"version":1,"rules":{}})");
  EXPECT_FALSE(fs::exists(outside / "planted"));

  // Removes the link itself; the file it points to stays.
  fs::remove(repo_ / "jeq.json");
  jeq_test::write_file(repo_ / "kept.json", R"({"version":1,"rules":{"hand-built-json":{"free":1}}})");
  fs::create_symlink("kept.json", repo_ / "jeq.json");
  ASSERT_TRUE(set_rule(root(), "hand-built-json", "weight", json(12), std::nullopt).has_value());
  EXPECT_FALSE(fs::is_symlink(repo_ / "jeq.json"));
  // The "free" value stood only in kept.json, so finding it here shows that the inner link was
  // read before a plain file took its place.
  EXPECT_NE(jeq_test::read_file(repo_ / "jeq.json").find("\"free\": 1"), std::string::npos);
  EXPECT_FALSE(fs::exists(outside / "planted"));
}

}  // namespace
