#include "app/agents/agents.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "app/text/utf8.hpp"

namespace app_lib::agents {

const std::array<Known, 5> KNOWN{{
    {"claude", "Claude Code", {".claude/local", ".local/bin"}},
    {"codex", "Codex", {".local/bin"}},
    {"grok", "Grok", {".grok/bin", ".local/bin"}},
    {"kimi", "Kimi", {".kimi-code/bin", ".local/bin"}},
    {"gemini", "Gemini CLI", {".local/bin"}},
}};

namespace {

namespace fs = std::filesystem;

// Whether running it could make sense: a regular file, links followed, with
// any execute bit. Whether this user may run it is the system's to say.
bool runnable(const fs::path& candidate) {
  struct stat st{};
  return ::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

std::optional<std::string> locate(const Known& row) {
  if (const char* path = std::getenv("PATH")) {
    std::string_view rest = path;
    for (;;) {
      std::size_t colon = rest.find(':');
      // An empty entry joins to the bare name, looked up where jeq runs.
      fs::path candidate = fs::path(std::string(rest.substr(0, colon))) / row.command;
      if (runnable(candidate)) return candidate.string();
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  if (const char* home = std::getenv("HOME")) {
    for (std::string_view folder : row.folders) {
      fs::path candidate = fs::path(home) / folder / row.command;
      if (runnable(candidate)) return candidate.string();
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<Agent> detect() {
  std::vector<Agent> found;
  found.reserve(KNOWN.size());
  for (const Known& row : KNOWN) found.push_back({std::string(row.command), std::string(row.label), locate(row)});
  return found;
}

nlohmann::ordered_json to_json(const Agent& agent) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["command"] = agent.command;
  out["label"] = agent.label;
  out["path"] = agent.path ? nlohmann::ordered_json(text::utf8_lossy(*agent.path)) : nlohmann::ordered_json(nullptr);
  return out;
}

}  // namespace app_lib::agents
