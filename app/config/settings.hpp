#pragma once
// The desktop settings record, "settings.json" in the configuration home.
// Keys the record does not name are kept and written back.
#include <expected>
#include <map>
#include <string>
#include <vector>

#include "app/config/json_io.hpp"

namespace app_lib::config {

enum class TerminalDock { bottom, right };

struct Settings {
  std::string theme = "system";
  bool watch = true;
  bool only_changed = false;
  bool onboarded = false;
  std::string language = "en";
  std::vector<std::string> mcp;
  TerminalDock terminal_dock = TerminalDock::bottom;
  std::map<std::string, json> other;

  bool operator==(const Settings&) const = default;
};

// Reads a settings object; `doc` carries the duplicated keys of a file.
// Errors name the fault.
[[nodiscard]] std::expected<Settings, std::string> settings_from(const json& value, const Document* doc = nullptr);
ordered_json to_json(const Settings& settings);

// The stored settings, or the whole default record whenever anything is wrong.
Settings settings();
[[nodiscard]] std::expected<void, std::string> save_settings(const Settings& settings);

}  // namespace app_lib::config
