/*
 * Tests compare by editing two copies of the starting configuration and matching the whole list of
 * changes, texts and reasons included. A table holds one pair of edits and the expected changes
 * per case; the loop after it applies them and compares entry by entry, so the order of changes is
 * tested as well. Two smaller tests cover a NaN setting and the JSON forms of a record. The
 * expected texts depend on the values in Config::starting(), so a change to those values has to be
 * carried into the table.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "jeq_score/json_text.hpp"
#include "jeq_score/ratchet.hpp"

namespace jeq_score::ratchet {
namespace {

using config::Config;
using Edit = std::function<void(Config&)>;
// One-letter names keep the rows of expected changes short.
constexpr auto T = Direction::tighter, L = Direction::looser, U = Direction::unclear;

// One row: the edits that make the two configurations from the starting one, and the changes
// compare must return, in order.
struct Case {
  // Shown through SCOPED_TRACE when a row fails, since the rows share one loop.
  const char* name;
  Edit before, after;
  std::vector<Change> changes;
};

// Leaves a side at the starting configuration.
void nothing(Config&) {}
// Sets the floor; std::nullopt takes it away. The score is captured by value because the edit runs
// long after this call has returned.
Edit min(std::optional<std::uint32_t> score) {
  return [score](Config& c) { c.min_score = score; };
}
// Edits one rule of the configuration. at() throws for an unknown id, so a misspelled rule stops
// the test instead of quietly adding a new rule. The id is kept as a pointer, which suits the
// string literals passed here.
Edit on(const char* id, std::function<void(config::Rule&)> edit) {
  return [id, edit](Config& c) { edit(c.rules.at(id)); };
}

// The rows cover each direction of the floor, the exclusions and the numeric settings, then
// parameters, the category, and rules that exist on one side. Rows that expect an empty list
// matter too: equal standards, an unchanged floor and a new rule that is switched off must report
// nothing.
TEST(Ratchet, JudgesEveryRowOfTheTable) {
  // The "before" texts come from the starting values. The rows expect exit-in-library to be on
  // with weight 30, free 1 and full 15, oversized-files to have weight 25, free 3.5, full 12 and
  // max_lines 1000, and unbounded-send-sync to be off. No floor is set at the start, which is why
  // the last row sees 70 become "none" without an edit.
  const Case cases[] = {
      {"equal standards", nothing, nothing, {}},
      {"higher floor", min(70), min(80), {{"", "min_score", "70", "80", T, "a higher floor refuses more"}}},
      {"lower floor", min(80), min(70), {{"", "min_score", "80", "70", L, "a lower floor refuses less"}}},
      {"new floor", min(std::nullopt), min(70),
       {{"", "min_score", "none", "70", T, "a run that could not fail on score now can"}}},
      {"floor removed", min(70), min(std::nullopt),
       {{"", "min_score", "70", "none", L, "removing the floor means no score can fail a run"}}},
      {"same floor", min(70), min(70), {}},
      {"exclusion added twice",
       [](Config& c) { c.exclude = {"a"}; },
       [](Config& c) { c.exclude = {"src/generated", "a", "src/generated"}; },
       {{"", "exclude", "measured", "src/generated", L, "excluded code is not scored, so nothing in it can fail"},
        {"", "exclude", "measured", "src/generated", L, "excluded code is not scored, so nothing in it can fail"}}},
      {"exclusion removed", [](Config& c) { c.exclude = {"src/generated", "src"}; },
       [](Config& c) { c.exclude = {"src/"}; },
       {{"", "exclude", "measured", "src/", L, "excluded code is not scored, so nothing in it can fail"},
        {"", "exclude", "src/generated", "measured", T, "code that was not scored now is"},
        {"", "exclude", "src", "measured", T, "code that was not scored now is"}}},
      {"rule switched on", nothing, on("unbounded-send-sync", [](auto& r) { r.enabled = true; }),
       {{"unbounded-send-sync", "enabled", "false", "true", T, "a rule that was off is now on"}}},
      {"rule switched off", nothing, on("exit-in-library", [](auto& r) { r.enabled = false; }),
       {{"exit-in-library", "enabled", "true", "false", L, "a rule that was on is now off"}}},
      {"weight raised", nothing, on("exit-in-library", [](auto& r) { r.weight = 35; }),
       {{"exit-in-library", "weight", "30", "35", T, "more points are at stake"}}},
      {"weight lowered", nothing, on("exit-in-library", [](auto& r) { r.weight = 0.5; }),
       {{"exit-in-library", "weight", "30", "0.5", L, "fewer points are at stake"}}},
      {"weight not a number", nothing, on("exit-in-library", [](auto& r) { r.weight = NAN; }),
       {{"exit-in-library", "weight", "30", "NaN", L, "fewer points are at stake"}}},
      {"free lowered", nothing, on("exit-in-library", [](auto& r) { r.free = 0.5; }),
       {{"exit-in-library", "free", "1", "0.5", T, "less is tolerated for free"}}},
      {"free raised", nothing, on("exit-in-library", [](auto& r) { r.free = 2; }),
       {{"exit-in-library", "free", "1", "2", L, "more is tolerated for free"}}},
      {"full lowered", nothing, on("exit-in-library", [](auto& r) { r.full = 10; }),
       {{"exit-in-library", "full", "15", "10", T, "the full deduction arrives sooner"}}},
      {"full raised", nothing, on("exit-in-library", [](auto& r) { r.full = INFINITY; }),
       {{"exit-in-library", "full", "15", "inf", L, "the full deduction arrives later"}}},
      {"full below free", nothing, on("oversized-files", [](auto& r) { r.full = 2; }),
       {{"oversized-files", "full", "12", "2", T, "the full deduction arrives sooner"},
        {"oversized-files", "free", "3.5 \u2264 12", "3.5 > 2", U,
         "free must not exceed full; the ramp would run backwards"}}},
      {"free above full", nothing, on("exit-in-library", [](auto& r) { r.free = 20; }),
       {{"exit-in-library", "free", "1", "20", L, "more is tolerated for free"},
        {"exit-in-library", "free", "1 \u2264 15", "20 > 15", U,
         "free must not exceed full; the ramp would run backwards"}}},
      {"free equal to full is not backwards", nothing, on("exit-in-library", [](auto& r) { r.free = 15; }),
       {{"exit-in-library", "free", "1", "15", L, "more is tolerated for free"}}},
      {"already backwards in both", on("exit-in-library", [](auto& r) { r.free = 20; }),
       on("exit-in-library", [](auto& r) { r.free = 20; }),
       {{"exit-in-library", "free", "20 \u2264 15", "20 > 15", U,
         "free must not exceed full; the ramp would run backwards"}}},
      {"parameter changed", nothing, on("oversized-files", [](auto& r) { r.params["max_lines"] = 800; }),
       {{"oversized-files", "params.max_lines", "1000", "800", U,
         "which way a parameter tightens depends on what it measures"}}},
      {"parameter only in the proposal", nothing, on("exit-in-library", [](auto& r) { r.params["depth"] = 2; }),
       {{"exit-in-library", "params.depth", "unset", "2", U,
         "which way a parameter tightens depends on what it measures"}}},
      {"parameter only in force", nothing, on("oversized-files", [](auto& r) { r.params.clear(); }),
       {{"oversized-files", "params.max_lines", "1000", "unset", U,
         "which way a parameter tightens depends on what it measures"}}},
      {"category moved", nothing, on("exit-in-library", [](auto& r) { r.category = "security"; }),
       {{"exit-in-library", "category", "containment", "security", U, "the deduction moves to a different score"}}},
      {"rule only in the proposal, enabled",
       [](Config& c) { c.rules.erase("exit-in-library"); }, nothing,
       {{"exit-in-library", "rule", "absent", "enabled", T, "a rule that was not being applied now is"}}},
      {"rule only in the proposal, disabled",
       [](Config& c) { c.rules.erase("unbounded-send-sync"); }, nothing, {}},
      {"rule only in force", nothing, [](Config& c) { c.rules.erase("unbounded-send-sync"); },
       {{"unbounded-send-sync", "rule", "present", "absent", U,
         "a removed rule falls back to a default this cannot see"}}},
      {"one rule's checks in order, whole standard first",
       min(70),
       [](Config& c) {
         // Changes every setting that both compares on this rule, so the expected rows show the
         // full order of its checks: enabled, weight, free, full, parameters, category.
         auto& r = c.rules.at("oversized-files");
         r.enabled = false;
         r.weight = 30;
         // free goes from 3.5 to 3 and stays below the new full of 11, so no row about a backwards
         // ramp is expected.
         r.free = 3;
         r.full = 11;
         r.params["max_lines"] = 900;
         r.category = "size";
         // Edited after oversized-files but expected before it, because compare goes through the
         // ids in sorted order.
         c.rules.at("bare-string-params").weight = 1;
         // Set last and still expected ahead of the rule changes, since the exclusions belong to
         // the whole standard.
         c.exclude = {"gen"};
       },
       {{"", "min_score", "70", "none", L, "removing the floor means no score can fail a run"},
        {"", "exclude", "measured", "gen", L, "excluded code is not scored, so nothing in it can fail"},
        {"bare-string-params", "weight", "20", "1", L, "fewer points are at stake"},
        {"oversized-files", "enabled", "true", "false", L, "a rule that was on is now off"},
        {"oversized-files", "weight", "25", "30", T, "more points are at stake"},
        {"oversized-files", "free", "3.5", "3", T, "less is tolerated for free"},
        {"oversized-files", "full", "12", "11", T, "the full deduction arrives sooner"},
        {"oversized-files", "params.max_lines", "1000", "900", U,
         "which way a parameter tightens depends on what it measures"},
        {"oversized-files", "category", "modularity", "size", U, "the deduction moves to a different score"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh copies for each row, so that one row's edits cannot reach the next.
    Config before = Config::starting(), after = Config::starting();
    c.before(before);
    c.after(after);
    const auto changes = compare(before, after);
    // A fatal check, because the loop below indexes both lists and would run past the end of the
    // shorter one.
    ASSERT_EQ(changes.size(), c.changes.size());
    // Uses the defaulted equality of Change, so a reworded reason fails the row just as a wrong
    // direction does.
    for (std::size_t i = 0; i < changes.size(); ++i) EXPECT_EQ(changes[i], c.changes[i]) << "change " << i;
  }
}

// A NaN weight is reported even when a configuration is compared with itself, because differ is
// built on ==, which is false for NaN.
TEST(Ratchet, NaNAlwaysDiffers) {
  Config before = Config::starting();
  before.rules.at("exit-in-library").weight = NAN;
  // The same object stands on both sides, so the NaN is the one possible source of a change.
  const auto changes = compare(before, before);
  ASSERT_EQ(changes.size(), 1u);
  // Looser, since NaN > NaN is false and threshold treats whatever does not ask more as asking
  // less.
  EXPECT_EQ(changes[0], (Change{"exit-in-library", "weight", "NaN", "NaN", L, "fewer points are at stake"}));
}

// Prints one record through both converters. The two texts hold the same pairs and differ in key
// order: the order of assignment for ordered_json, sorted for json.
TEST(Ratchet, BothJsonForms) {
  const Change change{"exit-in-library", "weight", "30", "35", Direction::tighter, "more points are at stake"};
  EXPECT_EQ(json_text::write(to_ordered_json(change)),
            R"({"rule":"exit-in-library","field":"weight","before":"30","after":"35","direction":"tighter",)"
            R"("why":"more points are at stake"})");
  EXPECT_EQ(json_text::write(to_json(change)),
            R"({"after":"35","before":"30","direction":"tighter","field":"weight","rule":"exit-in-library",)"
            R"("why":"more points are at stake"})");
  // "tighter" is already covered by the two texts above; these lines add the other directions.
  EXPECT_EQ(to_string(Direction::looser), "looser");
  EXPECT_EQ(to_string(Direction::unclear), "unclear");
}

}  // namespace
}  // namespace jeq_score::ratchet
