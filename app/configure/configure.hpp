#pragma once
// Registering jeq's MCP endpoint with the coding agents that have an
// `mcp add` command, by running their own tool; jeq never edits an agent's
// configuration itself.
#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace app_lib::configure {

struct Configured {
  std::string command;  // as the caller gave it
  bool ok = false;      // the tool ran and exited 0
  std::string said;     // "configured", the failure, or how to add jeq by hand
  std::string ran;      // bare command and arguments, blank-separated; empty when nothing ran
  bool operator==(const Configured&) const = default;
};

// How long one agent's tool may take before its process group is killed.
inline constexpr std::chrono::milliseconds LIMIT{std::chrono::seconds(30)};

// "http://127.0.0.1:8394/mcp", whether or not the endpoint is serving.
std::string address();

// Registers one agent: detects it afresh and runs its tool at the detected path.
Configured one(const std::string& command, const std::string& url, std::chrono::milliseconds limit = LIMIT);

// {"command", "ok", "said", "ran"} in that order.
nlohmann::ordered_json to_json(const Configured& configured);

}  // namespace app_lib::configure

namespace app_lib {

// Registers each command in turn (repeats again) and appends the ones that
// succeeded to the settings' "mcp" list, each once.
std::vector<configure::Configured> configure_mcp(const std::vector<std::string>& commands);

}  // namespace app_lib
