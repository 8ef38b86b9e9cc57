/*
 * Pins the built-in standard: the rules' numbers and categories against a table, some texts in
 * full, and the names of the origins. A deliberate change in defaults() therefore needs a matching
 * change here. One test also shows that callers get separate maps.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jeq_score/config.hpp"

namespace jeq_score::config {
namespace {

// The numbers stand in the order define takes them, so a row can be compared with its call
// directly.
struct Expected {
  const char* id;
  const char* category;
  double weight, free, full;
  bool enabled;
};

// Sorted by id, because the test walks the table and the map side by side; a new rule has to go in
// at its sorted place.
constexpr Expected table[] = {
    {"bare-string-params", "legibility", 20, 0.12, 0.35, true},
    {"broad-lint-silencing", "quality", 25, 0.3, 2, true},
    {"crate-type-scatter", "modularity", 10, 0.2, 1.5, true},
    {"default-allow-dispatch", "security", 25, 0, 1, true},
    {"discarded-check", "security", 30, 0, 1, true},
    {"duplicated-bodies", "quality", 10, 0.5, 3, true},
    {"env-controlled-spawn", "security", 30, 0, 2, true},
    {"exit-in-library", "containment", 30, 1, 15, true},
    {"hand-built-json", "quality", 10, 0, 2, true},
    {"oversized-files", "modularity", 25, 3.5, 12, true},
    {"oversized-line-share", "modularity", 15, 0.7, 0.95, true},
    {"permission-granting-argument", "security", 25, 0, 1, true},
    {"result-string-density", "quality", 30, 1, 20, true},
    {"shell-argument-unchecked", "security", 30, 0, 1, true},
    {"shell-invocation", "security", 20, 0, 1, true},
    {"unbounded-send-sync", "security", 30, 0, 1, false},
    {"undocumented-suppressions", "quality", 10, 1, 6, true},
    {"unproven-spawn-targets", "legibility", 30, 0.2, 0.8, true},
};

TEST(Defaults, HoldTheEighteenRulesInIdOrderWithTheirSettings) {
  const Rules rules = defaults();
  ASSERT_EQ(rules.size(), std::size(table));
  auto it = rules.begin();
  for (const auto& want : table) {
    SCOPED_TRACE(want.id);
    // Stops at the first wrong id: after one missing or extra row, each later comparison would be
    // against the wrong rule.
    ASSERT_EQ(it->first, want.id);
    const Rule& rule = it->second;
    EXPECT_EQ(rule.category, want.category);
    EXPECT_EQ(rule.language, "rust");
    EXPECT_EQ(rule.weight, want.weight);
    EXPECT_EQ(rule.free, want.free);
    EXPECT_EQ(rule.full, want.full);
    // Checks the defaults against the strict order that validation demands, since a broken one
    // would make every resolve fail.
    EXPECT_LT(rule.free, rule.full);
    EXPECT_EQ(rule.enabled, want.enabled);
    const bool sized = it->first == "oversized-files" || it->first == "oversized-line-share";
    if (sized) {
      EXPECT_EQ(rule.params, (std::map<std::string, double>{{"max_lines", 1000}}));
    } else {
      EXPECT_TRUE(rule.params.empty());
    }
    ++it;
  }
}

TEST(Defaults, KeepEveryTextVerbatim) {
  const Rules rules = defaults();
  // Spot checks of the texts with their awkward characters, whole.
  EXPECT_EQ(rules.at("undocumented-suppressions").remedy,
            "Add reason = \"...\" to each suppression. deno documents every one of its crate-level suppressions, "
            "which is why theirs read as decisions rather than residue.");
  EXPECT_EQ(rules.at("oversized-files").describes,
            "files longer than max_lines, per 10k lines \xE2\x80\x94 a house standard, not a fact");
  EXPECT_EQ(rules.at("shell-argument-unchecked").remedy,
            "Check every program the script invokes, not only the first word, or refuse anything but a single "
            "command. Validating the head of a string and running the whole of it through a shell means `git "
            "status; rm -rf ~` passes a check for `git`.");
  EXPECT_EQ(rules.at("result-string-density").describes,
            "functions returning Result<_, String> instead of a real error type, per 10k lines");

  // Counts em dashes over all texts, which catches one lost or mangled in a text that is not
  // compared whole.
  int dashes = 0;
  for (const auto& [id, rule] : rules) {
    for (const std::string* text : {&rule.describes, &rule.remedy}) {
      for (std::size_t at = text->find("\xE2\x80\x94"); at != std::string::npos;
           at = text->find("\xE2\x80\x94", at + 1))
        ++dashes;
      // Unsigned on purpose: where plain char is signed, bytes from 0x80 up are negative and the
      // test below would skip them.
      for (unsigned char c : *text) {
        // The only bytes allowed outside ASCII are E2, 80 and 94, which together encode the em
        // dash.
        if (c >= 0x80) {
          EXPECT_TRUE(c == 0xE2 || c == 0x80 || c == 0x94) << id;
        }
      }
    }
  }
  // One each in unproven-spawn-targets, discarded-check, unbounded-send-sync and oversized-files.
  EXPECT_EQ(dashes, 4);
}

// Changes one map and erases from it, then expects a second call to show neither; a shared map
// would give 1 and 17.
TEST(Defaults, EveryCallIsIndependent) {
  Rules first = defaults();
  first["exit-in-library"].weight = 1;
  first.erase("hand-built-json");
  const Rules second = defaults();
  EXPECT_EQ(second.at("exit-in-library").weight, 30);
  EXPECT_EQ(second.size(), 18u);
}

TEST(Origin, ShowsItsText) {
  EXPECT_EQ(to_string(Origin::builtin), "default");
  EXPECT_EQ(to_string(Origin::config), "config");
  EXPECT_EQ(to_string(Origin::env), "env");
}

}  // namespace
}  // namespace jeq_score::config
