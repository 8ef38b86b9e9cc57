#pragma once
// Per-project records ("projects/<16 hex>.json" in the configuration home) and
// the global rules document ("rules.json").
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "app/config/json_io.hpp"

namespace app_lib::config {

struct Project {
  std::string path;
  bool only_changed = false;
  bool rules_decided = false;
  bool rules_tracked = false;
  std::map<std::string, json> other;

  bool operator==(const Project&) const = default;
};

[[nodiscard]] std::expected<Project, std::string> project_from(const json& value, const Document* doc = nullptr);
ordered_json to_json(const Project& project);

// The record file of a path, named from the SHA-1 of its exact bytes.
std::optional<std::filesystem::path> project_file(const std::string& path);

Project project(const std::string& path);
[[nodiscard]] std::expected<void, std::string> save_project(const Project& project);
[[nodiscard]] std::expected<void, std::string> undecide(const std::string& path);

std::optional<json> global_rules();
[[nodiscard]] std::expected<void, std::string> save_global_rules(const json& value);

}  // namespace app_lib::config
