#pragma once
// Recent projects, "recent.json" in the configuration home: newest first, at
// most twelve, each with the category scores of its last scoring.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/config/json_io.hpp"

namespace app_lib::config {

inline constexpr std::size_t kMaxRecent = 12;

using Scores = std::map<std::string, std::uint32_t>;

struct Recent {
  std::string path;
  std::uint64_t at = 0;  // seconds since 1970
  std::string name;
  std::optional<Scores> scores;
  std::optional<std::uint64_t> scored_at;

  bool operator==(const Recent&) const = default;
};

using RecentList = std::vector<Recent>;

ordered_json to_json(const Recent& entry);
ordered_json to_json(const RecentList& list);

// The name shown for a path: its last component, or the whole path.
std::string project_name(std::string_view path);

RecentList recent();
[[nodiscard]] std::expected<RecentList, std::string> remember(const std::string& path);
[[nodiscard]] std::expected<RecentList, std::string> remember_score(const std::string& path, const Scores& scores);
[[nodiscard]] std::expected<RecentList, std::string> forget(const std::string& path);

}  // namespace app_lib::config
