/*
 * Checks the scoring arithmetic first, then the JSON made from it. Configs and metrics are filled
 * in by hand, so no facts are read and a measure's value need not agree with its findings. The
 * Score tests call score directly; the Report tests go through report_json or finding_json, and
 * two of them compare the printed text, which pins key order and number forms.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jeq_score/json_text.hpp"
#include "jeq_score/report.hpp"

namespace jeq_score {
namespace {

using metrics::Finding;
using metrics::Measure;
using metrics::Metrics;
using nlohmann::json;

// The texts are fixed because scoring ignores them; the exact output in the printing test relies
// on them.
config::Rule rule(std::string category, double weight, double free, double full, bool enabled = true) {
  config::Rule r;
  r.category = std::move(category);
  r.language = "rust";
  r.describes = "what it measures";
  r.remedy = "what to do";
  r.weight = weight;
  r.free = free;
  r.full = full;
  r.enabled = enabled;
  return r;
}

// One row: a rule's weight and thresholds with a measured value, then the deduction, the capped
// flag and the category score they must give.
struct Single {
  std::string name;
  double weight, free, full, value;
  double deducted;
  bool capped;
  std::uint32_t score;
};

TEST(Score, OneRuleDeductsByItsThresholds) {
  // In the tenths row, 0.7 / 1.7 * 250 = 102.94 becomes 10.3 and leaves 89.7, scored 90. With
  // 0.996 the deduction rounds up to the weight, so capped is true; 0.99 stays at 9.9. The quarter
  // row leaves 92.5, which rounds up to 93. For weights 0 and -10 the deduction equals the weight,
  // yet they are not capped, since the weight must be positive.
  const std::vector<Single> cases = {
      {"at free costs nothing", 30, 1, 20, 1, 0.0, false, 100},
      {"a quarter of the way", 30, 1, 20, 5.75, 7.5, false, 93},
      {"at full costs the weight", 30, 1, 20, 20, 30.0, true, 70},
      {"beyond full costs no more", 30, 1, 20, 400, 30.0, true, 70},
      {"102.94 tenths round to 103", 25, 0.3, 2, 1, 10.3, false, 90},
      {"rounding alone reaches the weight", 10, 0, 1, 0.996, 10.0, true, 90},
      {"just below the weight is not capped", 10, 0, 1, 0.99, 9.9, false, 90},
      {"weight 0 never deducts nor caps", 0, 0, 1, 5, 0.0, false, 100},
      {"a negative weight raises the score", -10, 0, 1, 1, -10.0, false, 110},
      {"99.9 points leave 0.1, which rounds to 0", 99.9, 0, 1, 1, 99.9, true, 0},
      {"0.5 points leave 99.5, which rounds to 100", 0.5, 0, 1, 1, 0.5, true, 100},
      {"more than 100 points give 0", 250, 0, 1, 1, 250.0, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto config = config::Config::starting();
    // Replaces the built-in rules, so the single row decides both results.
    config.rules = {{"r", rule("quality", c.weight, c.free, c.full)}};
    Metrics m;
    m.measures["r"].value = c.value;
    const auto [scores, deductions] = score(config, m);
    ASSERT_EQ(deductions.size(), 1u);
    // Exact comparison of doubles holds here: deduction divides a whole number by 10, which gives
    // the same double as the literal.
    EXPECT_EQ(deductions[0], (Deduction{"r", "quality", c.value, c.weight, c.deducted, c.capped}));
    EXPECT_EQ(scores, (Scores{{"quality", c.score}}));
  }
}

TEST(Score, CategoriesSumTheirRulesAndKeepDisabledOnes) {
  auto config = config::Config::starting();
  config.rules = {{"a", rule("quality", 25, 0.3, 2)},
                  {"b", rule("quality", 30, 1, 20)},
                  {"c", rule("security", 30, 0, 1, false)},
                  {"d", rule("team-rules", 10, 0, 1)},
                  {"e", rule("legibility", 10, 0, 1)}};
  Metrics m;
  m.measures["a"].value = 1;     // 10.3
  m.measures["b"].value = 5.75;  // 7.5
  m.measures["c"].value = 50;    // off: free of charge
  m.measures["d"].value = 0.5;   // 5.0
  // "e" has no measure: no deduction, its category still scores.
  const auto [scores, deductions] = score(config, m);
  // quality loses 10.3 + 7.5 = 17.8 and keeps 82.2, scored 82. Rounding happens once, after the
  // sum. security holds just the disabled rule, and still appears with 100.
  EXPECT_EQ(scores, (Scores{{"legibility", 100}, {"quality", 82}, {"security", 100}, {"team-rules", 95}}));
  std::vector<std::string> ids;
  for (const auto& d : deductions) ids.push_back(d.rule);
  // A deduction is recorded for enabled rules that have a measure, in order of rule id.
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "d"}));
}

TEST(Score, BuiltInStandardOverAnEmptyMeasurementScoresEveryCategory100) {
  const auto config = config::Config::starting();
  Metrics m;
  // Indexing creates an empty measure for every rule, so a rule without a deduction can only be a
  // disabled one.
  for (const auto& [id, r] : config.rules) m.measures[id];
  const auto [scores, deductions] = score(config, m);
  EXPECT_EQ(scores, (Scores{{"containment", 100}, {"legibility", 100}, {"modularity", 100}, {"quality", 100},
                            {"security", 100}}));
  EXPECT_EQ(deductions.size(), 17u);  // unbounded-send-sync is off by default
}

// Leaves columns, quoted text and item unset, so finding_json writes just the what, file and line
// keys.
Finding at(std::string what, std::uint32_t line) {
  Finding f;
  f.what = std::move(what);
  f.file = "src/lib.rs";
  f.line = line;
  return f;
}

TEST(Report, RuleEntriesShowTheFirst25FindingsAndRoundTheValue) {
  auto config = config::Config::starting();
  config.rules = {{"many", rule("quality", 30, 1, 20)},
                  {"none", rule("quality", 10, 0, 1)},
                  {"off", rule("security", 10, 0, 1, false)},
                  {"held", rule("security", 10, 0, 1)}};
  Metrics m;
  m.lines = 4321;
  for (std::uint32_t i = 1; i <= 40; ++i) m.measures["many"].findings.push_back(at("finding " + std::to_string(i), i));
  m.measures["many"].value = 12.34567;
  m.measures["none"].value = 0;
  m.measures["off"].findings.push_back(at("hidden", 1));
  // A measurement that held only its first findings counts the rest.
  m.measures["held"].findings = {at("held 1", 1), at("held 2", 2)};
  // Two findings held and 98 more make the total of 100, while the list shows two.
  m.measures["held"].more = 98;

  const json report = report_json(config, m);
  EXPECT_EQ(report["lines"], 4321);
  // many costs 17.9, which leaves 82.1, scored 82. held has findings but a value of 0, and points
  // follow the value, so security stays at 100.
  EXPECT_EQ(report["scores"], (json{{"quality", 82}, {"security", 100}}));
  // off is disabled, so its finding must not appear; the other three come in id order, not in the
  // order written above.
  ASSERT_EQ(report["rules"].size(), 3u);
  const json& held = report["rules"][0];
  EXPECT_EQ(held["rule"], "held");
  EXPECT_EQ(held["findings"].size(), 2u);
  EXPECT_EQ(held["total_findings"], 100);
  const json& many = report["rules"][1];
  EXPECT_EQ(many["rule"], "many");
  EXPECT_EQ(many["findings"].size(), 25u);
  EXPECT_EQ(many["findings"][24]["what"], "finding 25");
  EXPECT_EQ(many["total_findings"], 40);
  // The value is rounded to three places for display, after the deduction was taken from the full
  // one.
  EXPECT_EQ(json_text::write(many["value"]), "12.346");
  // (12.34567 - 1) / 19 * 300 = 179.1..., so 17.9 from the unrounded value.
  EXPECT_EQ(json_text::write(many["deducted"]), "17.9");
  const json& none = report["rules"][2];
  EXPECT_EQ(none["findings"], json::array());
  EXPECT_EQ(none["total_findings"], 0);
  // A disabled rule is still part of the standard shown.
  EXPECT_EQ(report["config"]["rules"]["off"]["enabled"], false);
}

TEST(Report, PrintsSortedKeysAndEngineNumberForms) {
  auto config = config::Config::starting();
  config.rules = {{"r", rule("quality", 30, 1, 20)}};
  config.origins = {{"r", config::Origin::config}};
  Metrics m;
  m.lines = 12;
  Finding f = at("bare", 3);
  // Starts at 0 but is not {0, 0}, so the columns have to be printed.
  f.col = {0, 7};
  f.item = metrics::Item{"run", "fn", 2, 9};
  m.measures["r"].findings = {f, at("plain", 4)};
  // Past full, so the whole weight of 30 is taken, capped is true and the score is 70.
  m.measures["r"].value = 25;
  // Compared as text because parsed JSON would hide the key order and the difference between 30
  // and 30.0. Weights and values keep their decimal; lines and counts are whole numbers.
  EXPECT_EQ(json_text::write(report_json(config, m)),
            R"({"config":{"config_path":null,"exclude":[],"min_score":null,"rules":{"r":{"category":"quality",)"
            R"("describes":"what it measures","enabled":true,"free":1.0,"full":20.0,"language":"rust","params":{},)"
            R"("remedy":"what to do","source":"config","weight":30.0}},"version":1},"lines":12,)"
            R"("rules":[{"capped":true,"category":"quality","deducted":30.0,"describes":"what it measures",)"
            R"("findings":[{"col":[0,7],"file":"src/lib.rs","item":{"from":2,"kind":"fn","name":"run","to":9},)"
            R"("line":3,"what":"bare"},{"file":"src/lib.rs","line":4,"what":"plain"}],"language":"rust",)"
            R"("remedy":"what to do","rule":"r","total_findings":2,"value":25.0,"weight":30.0}],)"
            R"("scores":{"quality":70}})");
}

TEST(Report, FindingObjectsCarryOnlyWhatTheyHave) {
  struct Case {
    std::string name;
    Finding finding;
    std::string expected;
  };
  Finding quoted = at("q", 2);
  quoted.text = "    let x = 1;";
  Finding bare;
  // File and line are still written, as an empty text and 0; the optional keys are the ones left
  // out.
  bare.what = "no evidence";
  const std::vector<Case> cases = {
      {"plain", at("p", 5), R"({"file":"src/lib.rs","line":5,"what":"p"})"},
      {"quoted", quoted, R"({"file":"src/lib.rs","line":2,"text":"    let x = 1;","what":"q"})"},
      {"no evidence", bare, R"({"file":"","line":0,"what":"no evidence"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(json_text::write(finding_json(c.finding)), c.expected) << c.name;
}

}  // namespace
}  // namespace jeq_score
