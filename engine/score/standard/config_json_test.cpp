/*
 * Resolves a Config from text plus one environment variable and checks the JSON made from it,
 * including where each rule's values came from.
 */
#include <gtest/gtest.h>

#include "jeq_score/config_json.hpp"
#include "jeq_score/json_text.hpp"
#include "tests/support/temp_tree.hpp"

namespace jeq_score {
namespace {

using ConfigJson = testing::CleanEnvironment;

TEST_F(ConfigJson, CarriesEveryRuleWithItsOrigin) {
  set("JEQ_RULE_HAND_BUILT_JSON_WEIGHT", "12.5");
  auto config = config::Config::from_text(R"({"min_score": 70, "exclude": ["gen/"],
                                               "rules": {"exit-in-library": {"enabled": false}}})");
  ASSERT_TRUE(config) << config.error();
  const auto section = config_json(*config);
  EXPECT_EQ(section["version"], 1);
  EXPECT_TRUE(section["config_path"].is_null());
  EXPECT_EQ(section["min_score"], 70);
  EXPECT_EQ(section["exclude"], nlohmann::json::array({"gen/"}));
  // Rules the text does not mention are listed too, not just the one it changes.
  ASSERT_EQ(section["rules"].size(), 18u);
  EXPECT_EQ(section["rules"]["exit-in-library"]["source"], "config");
  EXPECT_EQ(section["rules"]["exit-in-library"]["enabled"], false);
  EXPECT_EQ(section["rules"]["hand-built-json"]["source"], "env");
  EXPECT_EQ(section["rules"]["shell-invocation"]["source"], "default");
  // Compared as written text, because a JSON comparison would treat 1000 and 1000.0 as equal and
  // miss a value stored as an integer.
  EXPECT_EQ(json_text::write(section["rules"]["oversized-files"]["params"]), R"({"max_lines":1000.0})");
  EXPECT_EQ(json_text::write(section["rules"]["hand-built-json"]["weight"]), "12.5");
  EXPECT_EQ(json_text::write(section["rules"]["exit-in-library"]["weight"]), "30.0");

  // Changes the resolved config directly to reach the opposite case of each optional: a path that
  // is set and a min_score that is not.
  config->path = "/repo/jeq.json";
  config->min_score.reset();
  EXPECT_EQ(config_json(*config)["config_path"], "/repo/jeq.json");
  EXPECT_TRUE(config_json(*config)["min_score"].is_null());
}

}  // namespace
}  // namespace jeq_score
