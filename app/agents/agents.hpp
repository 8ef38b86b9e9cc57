#pragma once
// Which of the known coding-agent command-line tools are installed, and where.
// Looks only at PATH, HOME and file status; starts nothing, caches nothing.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace app_lib::agents {

struct Known {
  std::string_view command;  // the executable's file name
  std::string_view label;    // for people
  std::vector<std::string_view> folders;  // under HOME, searched after PATH
};

extern const std::array<Known, 5> KNOWN;

struct Agent {
  std::string command;
  std::string label;
  std::optional<std::string> path;  // as built from PATH or HOME, never resolved; raw bytes
  bool operator==(const Agent&) const = default;
};

// One agent per row of KNOWN, in its order.
std::vector<Agent> detect();

// {"command", "label", "path"} in that order; a path that is not UTF-8 is shown lossily.
nlohmann::ordered_json to_json(const Agent& agent);

}  // namespace app_lib::agents
