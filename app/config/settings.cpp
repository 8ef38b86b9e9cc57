/*
 * Converts the desktop settings between JSON and a Settings value, and loads and stores them as
 * settings.json. Reading is strict: the first bad value of a known key fails the whole conversion,
 * and settings() turns such a failure into a default record. Unrecognised keys travel in the other
 * map, so a load followed by a save keeps them.
 */
#include "app/config/settings.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "app/config/home.hpp"
#include "app/config/put.hpp"
#include "app/config/store.hpp"

namespace app_lib::config {
namespace {

// Only these keys are refused when duplicated, so the list must stay in step with the branches of
// settings_from.
constexpr std::array<std::string_view, 7> kKeys{"theme", "watch", "only_changed", "onboarded",
                                                "language", "mcp", "terminal_dock"};

std::unexpected<std::string> wrong(std::string_view key, std::string_view expected) {
  return std::unexpected("settings: \"" + std::string(key) + "\" must be " + std::string(expected));
}

}  // namespace

std::expected<Settings, std::string> settings_from(const json& value, const Document* doc) {
  if (!value.is_object()) return std::unexpected(std::string("settings must be a JSON object"));
  // Keys missing from the object keep the defaults set here, so {"theme": "dark"} still gives
  // watch true.
  Settings s;
  for (const auto& [key, v] : value.items()) {
    // A parsed object holds each key once, so only the document can tell of repeats; without one
    // this check is skipped.
    if (doc != nullptr && doc->has_duplicate("", key)) {
      bool known = std::find(kKeys.begin(), kKeys.end(), key) != kKeys.end();
      if (known) return std::unexpected("settings: duplicate key \"" + key + "\"");
    }
    if (key == "theme" || key == "language") {
      if (!v.is_string()) return wrong(key, "a text");
      (key == "theme" ? s.theme : s.language) = v.get<std::string>();
    } else if (key == "watch" || key == "only_changed" || key == "onboarded") {
      if (!v.is_boolean()) return wrong(key, "true or false");
      bool b = v.get<bool>();
      if (key == "watch") s.watch = b;
      else if (key == "only_changed") s.only_changed = b;
      else s.onboarded = b;
    } else if (key == "mcp") {
      if (!v.is_array()) return wrong(key, "a list of texts");
      for (const auto& item : v) {
        if (!item.is_string()) return wrong(key, "a list of texts");
        s.mcp.push_back(item.get<std::string>());
      }
    } else if (key == "terminal_dock") {
      // Comparing with a text is false for any other JSON type, so a number ends in the same error
      // as an unknown word.
      if (v == "bottom") s.terminal_dock = TerminalDock::bottom;
      else if (v == "right") s.terminal_dock = TerminalDock::right;
      else return wrong(key, "\"bottom\" or \"right\"");
    } else {
      s.other[key] = v;
    }
  }
  return s;
}

ordered_json to_json(const Settings& s) {
  ordered_json out = ordered_json::object();
  out["theme"] = s.theme;
  out["watch"] = s.watch;
  out["only_changed"] = s.only_changed;
  out["onboarded"] = s.onboarded;
  out["language"] = s.language;
  out["mcp"] = s.mcp;
  out["terminal_dock"] = s.terminal_dock == TerminalDock::right ? "right" : "bottom";
  // The map iterates in key order, so these follow the fixed keys sorted by name.
  for (const auto& [k, v] : s.other) out[k] = to_ordered(v);
  return out;
}

Settings settings() {
  auto doc = read_home_document("settings.json");
  if (!doc) return {};
  auto s = settings_from(doc->value, &*doc);
  return s ? *s : Settings{};
}

std::expected<void, std::string> save_settings(const Settings& settings) {
  return put_home_file("settings.json", pretty(to_json(settings)));
}

}  // namespace app_lib::config
