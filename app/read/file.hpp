#pragma once
// Reading one file of the open repository for display, confined to the
// repository's real location whatever links the tree holds.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace app_lib::read {

inline constexpr std::uint64_t kMaxBytes = 1'048'576;
inline constexpr std::size_t kBinaryProbe = 8'000;

struct File {
  std::string path;  // as the caller gave it
  std::optional<std::string> text;
  std::uint64_t bytes = 0;
  bool binary = false;
  bool too_big = false;
  std::uint64_t lines = 0;
};

nlohmann::ordered_json to_json(const File& file);

// `path` is relative to `root`, with "/" between components.
[[nodiscard]] std::expected<File, std::string> file(const std::string& root, const std::string& path);

}  // namespace app_lib::read
