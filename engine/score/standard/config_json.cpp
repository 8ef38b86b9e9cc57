/*
 * Turns a resolved Config into one JSON object, with its rules keyed by id and each rule joined to
 * the origin recorded for it. Settings that have no value are written as null, so their keys are
 * present in every result.
 */
#include "jeq_score/config_json.hpp"

namespace jeq_score {

nlohmann::json config_json(const config::Config& config) {
  using nlohmann::json;
  json section = json::object();
  section["version"] = 1;
  section["config_path"] = config.path ? json(*config.path) : json(nullptr);
  section["min_score"] = config.min_score ? json(*config.min_score) : json(nullptr);
  section["exclude"] = json::array();
  for (const auto& entry : config.exclude) section["exclude"].push_back(entry);
  json rules = json::object();
  for (const auto& [id, rule] : config.rules) {
    json params = json::object();
    for (const auto& [name, value] : rule.params) params[name] = value;
    // Origins live in a separate map from the rules, so a rule may lack one; its source is then an
    // empty string, not a missing key.
    const auto origin = config.origins.find(id);
    rules[id] = json{{"category", rule.category},
                     {"describes", rule.describes},
                     {"enabled", rule.enabled},
                     {"free", rule.free},
                     {"full", rule.full},
                     {"language", rule.language},
                     {"params", params},
                     {"remedy", rule.remedy},
                     {"source", origin == config.origins.end() ? "" : config::to_string(origin->second)},
                     {"weight", rule.weight}};
  }
  section["rules"] = std::move(rules);
  return section;
}

}  // namespace jeq_score
