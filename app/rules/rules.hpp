#pragma once
// The rules in force for a repository and editing one rule field in its
// jeq.json through the engine's project-file editor. Listing and editing
// run one at a time, so a listing never sees half an edit.
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <jeq_score/config.hpp>
#include <jeq_score/ratchet.hpp>
#include <nlohmann/json.hpp>

namespace app_lib::rules {

// The standard in force, the document it was read from, and where that came
// from: "project", "global" or "default".
struct ConfigInForce {
  jeq_score::config::Config config;
  nlohmann::json document;
  std::string origin;
};

struct InForce {
  std::string name;
  std::string category;
  std::string language;
  std::string describes;
  std::string remedy;
  double weight = 0;
  double free = 0;
  double full = 0;
  bool enabled = true;
  std::map<std::string, double> params;
  std::string origin;  // "project", "global", "env" or "default"
};

struct Moved {
  std::vector<jeq_score::ratchet::Change> changes;
  bool tightens = false;
  std::string source = "project";
};

nlohmann::ordered_json to_json(const InForce& rule);
nlohmann::ordered_json to_json(const std::vector<InForce>& rules);
nlohmann::ordered_json to_json(const Moved& moved);

[[nodiscard]] std::expected<ConfigInForce, std::string> in_force(const std::filesystem::path& root);
[[nodiscard]] std::expected<std::vector<InForce>, std::string> rules_in_force(const std::string& path);
[[nodiscard]] std::expected<Moved, std::string> set_rule(const std::string& path, const std::string& rule, const std::string& field,
                                           const nlohmann::json& value, const std::optional<std::string>& why);

}  // namespace app_lib::rules
