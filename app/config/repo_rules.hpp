#pragma once
// The project file jeq.json in a repository root: which rules apply, whether
// the file is committed or kept private through .git/info/exclude, and
// creating it from the global rules.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "app/config/json_io.hpp"

namespace app_lib::config {

// The line written above "jeq.json" in the exclude file.
inline constexpr std::string_view kExcludeComment =
    "# added by jeq \u2014 settings that are yours, not the project's";

inline constexpr std::string_view kCommittedRefusal =
    "jeq.json is already committed. Removing it from the repository is a change to the repository, so jeq "
    "will not do it for you \u2014 `git rm --cached jeq.json` if that is what you want.";

struct Tracking {
  bool present = false;
  bool tracked = false;
  bool excluded = false;
  bool decided = false;
  bool operator==(const Tracking&) const = default;
};

struct Rules {
  std::string path;
  bool present = false;
  std::string source;  // "project", "global" or "default"
  std::optional<json> value;
  std::optional<std::string> trouble;
};

ordered_json to_json(const Tracking& tracking);
ordered_json to_json(const Rules& rules);

// True when the path has a ".git" entry, as a repository root does.
bool is_repo(const std::filesystem::path& path);
std::filesystem::path exclude_file(const std::filesystem::path& root);
bool tracked(const std::filesystem::path& root);
bool excluded(const std::filesystem::path& root);
Tracking tracking(const std::string& root);
[[nodiscard]] std::expected<Tracking, std::string> set_tracked(const std::string& root, bool tracked);
Rules rules(const std::filesystem::path& root);
[[nodiscard]] std::expected<Rules, std::string> create_project_rules(const std::filesystem::path& root);

}  // namespace app_lib::config
