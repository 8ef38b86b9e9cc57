/*
 * Feeds literal project documents to read_config_file and checks either the resulting ConfigFile
 * or the exact error text. The accepting tests cover known and unknown keys, defaults, repeated
 * map keys and string escapes. The refusing ones pin message, line and column together, so
 * changing where the reader advances before it fails breaks them even if the wording stays.
 * Nesting is tested on both sides of the depth limit.
 */
#include <gtest/gtest.h>

#include <string>

#include "jeq_schema/text.hpp"
#include "jeq_score/config.hpp"
#include "tests/support/deep_json.hpp"

namespace jeq_score::config {
namespace {

// The unknown keys "editor" and "why" sit among known ones, so the test also shows that skipping a
// value leaves the cursor where the next member can be read. "full" is null and must come out
// unset, like the fields of the empty patch.
TEST(ConfigFile, ReadsEveryKnownKey) {
  auto file = read_config_file(R"({
    "version": 1, "min_score": 70, "exclude": ["src/gen", "vendor/"],
    "editor": {"theme": [1, {"deep": null}]},
    "rules": {
      "oversized-files": {"weight": 20, "free": 1.5e0, "full": null, "enabled": false,
                          "category": "size", "params": {"max_lines": 2000, "extra": -1}, "why": "x"},
      "duplicated-bodies": {}
    }
  })");
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->version, 1u);
  EXPECT_EQ(file->min_score, 70u);
  EXPECT_EQ(file->exclude, (std::vector<std::string>{"src/gen", "vendor/"}));
  ASSERT_EQ(file->rules.size(), 2u);
  const RulePatch& patch = file->rules.at("oversized-files");
  EXPECT_EQ(patch.weight, 20);
  EXPECT_EQ(patch.free, 1.5);
  EXPECT_FALSE(patch.full);
  EXPECT_EQ(patch.enabled, false);
  EXPECT_EQ(patch.category, "size");
  EXPECT_EQ(patch.params, (std::map<std::string, double>{{"extra", -1}, {"max_lines", 2000}}));
  const RulePatch& empty = file->rules.at("duplicated-bodies");
  EXPECT_FALSE(empty.weight || empty.free || empty.full || empty.enabled || empty.category);
}

// A null min_score must look the same as one that was never given, and a missing version stays 0.
TEST(ConfigFile, AbsentAndNullKeysKeepDefaults) {
  auto file = read_config_file(R"({"min_score": null})");
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->version, 0u);
  EXPECT_FALSE(file->min_score);
  EXPECT_TRUE(file->rules.empty());
  EXPECT_TRUE(file->exclude.empty());
}

// The two maps keyed by free names accept repeats, unlike record fields. The second patch replaces
// the first as a whole, so weight is unset and not 1, while within params the later n of 5 wins.
TEST(ConfigFile, RepeatedRuleIdsAndParamsTakeTheLastValue) {
  auto file = read_config_file(
      R"({"rules": {"exit-in-library": {"weight": 1}, "exit-in-library": {"free": 2,
          "params": {"n": 1, "n": 5}}}})");
  ASSERT_TRUE(file) << file.error();
  const RulePatch& patch = file->rules.at("exit-in-library");
  EXPECT_FALSE(patch.weight);
  EXPECT_EQ(patch.free, 2);
  EXPECT_EQ(patch.params.at("n"), 5);
}

TEST(ConfigFile, StringsReadEveryEscape) {
  auto file = read_config_file(R"({"rules": {"x": {"category": "q\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00"}}})");
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->rules.at("x").category, "q\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80");
}

// Columns count the bytes consumed when the fault is found. For a repeated key that is the end of
// the second key: in {"rules": {}, "rules": {}} the second name starts after 14 bytes and takes 7
// with its quotes, giving 21. For a wrong scalar it is the end of the value, and for a wrong
// container its opening bracket.
TEST(ConfigFile, RefusesWithLineAndColumn) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"{\"version\": 1,\n \"version\": 1}", "duplicate field `version` at line 2 column 10"},
      {R"({"rules": {}, "rules": {}})", "duplicate field `rules` at line 1 column 21"},
      {R"({"min_score": 1, "min_score": 2})", "duplicate field `min_score` at line 1 column 28"},
      {R"({"exclude": [], "exclude": []})", "duplicate field `exclude` at line 1 column 25"},
      {"{\"rules\": {\"x\": {\"weight\": 1,\n  \"weight\": 2}}}", "duplicate field `weight` at line 2 column 10"},
      {R"({"rules": {"x": {"free": 1, "free": 1}}})", "duplicate field `free` at line 1 column 34"},
      {R"({"rules": {"x": {"full": 1, "full": 1}}})", "duplicate field `full` at line 1 column 34"},
      {R"({"rules": {"x": {"enabled": true, "enabled": true}}})", "duplicate field `enabled` at line 1 column 43"},
      {R"({"rules": {"x": {"category": "a", "category": "b"}}})",
       "duplicate field `category` at line 1 column 44"},
      {R"({"rules": {"x": {"params": {}, "params": {}}}})", "duplicate field `params` at line 1 column 39"},
      {"[]", "invalid type: sequence, expected struct ConfigFile at line 1 column 1"},
      {"7", "invalid type: integer `7`, expected struct ConfigFile at line 1 column 1"},
      {R"({"rules": {"x": 3}})", "invalid type: integer `3`, expected struct RulePatch at line 1 column 17"},
      {R"({"rules": {"x": null}})", "invalid type: null, expected struct RulePatch at line 1 column 20"},
      {R"({"rules": {"x": {"params": null}}})", "invalid type: null, expected a map at line 1 column 31"},
      {R"({"rules": {"x": {"params": {"a": null}}}})", "invalid type: null, expected f64 at line 1 column 37"},
      {R"({"rules": {"x": {"weight": "30"}}})", "invalid type: string \"30\", expected f64 at line 1 column 31"},
      {R"({"rules": {"x": {"enabled": 1}}})", "invalid type: integer `1`, expected a boolean at line 1 column 29"},
      {R"({"rules": {"x": {"category": 5}}})", "invalid type: integer `5`, expected a string at line 1 column 30"},
      {R"({"rules": []})", "invalid type: sequence, expected a map at line 1 column 11"},
      {R"({"version": 1.0})", "invalid type: floating point `1`, expected u32 at line 1 column 15"},
      {R"({"version": -1})", "invalid value: integer `-1`, expected u32 at line 1 column 14"},
      {R"({"version": null})", "invalid type: null, expected u32 at line 1 column 16"},
      {R"({"min_score": 4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 24"},
      {R"({"exclude": "src"})", "invalid type: string \"src\", expected a sequence at line 1 column 17"},
      {R"({"exclude": [1]})", "invalid type: integer `1`, expected a string at line 1 column 14"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{\"version\": 1", "EOF while parsing an object at line 1 column 13"},
      {"{\"version\" 1}", "expected `:` at line 1 column 12"},
      {"{\"a\": tru}", "expected ident at line 1 column 10"},
      {"{\"a\": 01}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\": 1,}", "trailing comma at line 1 column 9"},
      {"{\"rules\": {\"x\": {\"weight\": 1e999}}}", "number out of range at line 1 column 32"},
      {R"({"rules": {"x": {"category": "a\q"}}})", "invalid escape at line 1 column 33"},
      {R"({"rules": {"x": {"category": "\udc00"}}})", "lone leading surrogate in hex escape at line 1 column 36"},
  };
  for (const auto& c : cases) {
    // Names the document in a failure, since the cases share the same assertions.
    SCOPED_TRACE(c.text);
    auto file = read_config_file(c.text);
    // Must stop the test when a document is accepted, because error() may not be called on a
    // result that holds a value.
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error(), c.message);
  }
}

TEST(ConfigFile, NestsUpToTheDepthLimit) {
  // The outer object and the innermost "[]" are two levels themselves, so only levels - 2 are
  // asked for in between. The nesting sits under an unknown key, so it is skip_value() that meets
  // the limit.
  const auto nested = [](std::size_t levels, bool objects = false) {
    return "{\"editor\": " + jeq_test::nested_json(levels - 2, objects, "[]") + "}";
  };
  const std::size_t limit = jeq_schema::json_depth_limit;
  EXPECT_TRUE(read_config_file(nested(limit)));
  auto deep = read_config_file(nested(limit + 1));
  ASSERT_FALSE(deep);
  // The reader fails just after the bracket that goes one level too deep. The text up to the first
  // nested bracket takes 11 columns, which leaves 512 for the brackets up to that point.
  EXPECT_EQ(deep.error(), "recursion limit exceeded at line 1 column 523");
  // Arrays and objects both go through the same depth counter, so both must be refused. Only the
  // start of the message is compared, because object keys take up columns too and shift the
  // position.
  for (std::size_t depth : jeq_test::kHostileDepths)
    for (bool objects : {false, true}) {
      auto hostile = read_config_file(nested(depth, objects));
      ASSERT_FALSE(hostile) << depth;
      EXPECT_TRUE(hostile.error().starts_with("recursion limit exceeded at line 1 column ")) << hostile.error();
    }
}

}  // namespace
}  // namespace jeq_score::config
