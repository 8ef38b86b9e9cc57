/*
 * Builds a Config in layers: the built-in rules, then at most one JSON file, then JEQ_*
 * environment variables, so a variable beats the file and the file beats a default.
 * Config::resolve finds the file by path and Config::from_text is handed its text. Both begin with
 * starting(), patch through apply_file and end in finish. A layer that touches a rule overwrites
 * its entry in origins, so the map names the last layer that did. The first failure is returned as
 * an error string, and no half-built Config comes back with it.
 */
#include <fmt/format.h>

#include "files.hpp"
#include "jeq_host/env.hpp"
#include "jeq_host/files.hpp"
#include "jeq_score/config.hpp"
#include "jeq_score/numbers.hpp"

namespace jeq_score::config {
namespace {

// OVERSIZED_FILES from oversized-files.
std::string env_key(std::string_view name) {
  std::string key;
  for (char c : name) {
    if (c == '-') c = '_';
    else if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    key += c;
  }
  return key;
}

std::optional<std::string> env(const std::string& name) { return jeq_host::env(name); }

// Digits with an optional leading "+", at most 4294967295.
std::optional<std::uint32_t> read_u32(std::string_view text) {
  // One plus is dropped, so "+80" reads as 80. "++80" fails on the second sign, and a lone "+" is
  // empty by the next line.
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + std::uint64_t(c - '0');
    // Checked after each digit, so value is at most 4294967295 before the next multiplication and
    // cannot wrap 64 bits however long the text is.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return std::uint32_t(value);
}

// The nearest project file at or above start. A project file that is a link
// out of its own directory is refused: a repository could otherwise have a
// private file elsewhere read, and a proposal copy it into the repository.
std::expected<std::optional<std::string>, std::string> search(const std::string& start) {
  std::optional<std::string> dir = start;
  while (dir) {
    // The order matters: jeq.json beats .jeq.json beside it, and either one here beats both names
    // in a parent.
    for (const char* name : {"jeq.json", ".jeq.json"}) {
      std::string candidate = files::join(*dir, name);
      const auto kind = jeq_host::kind(candidate, jeq_host::Follow::no_links);
      if (kind == jeq_host::Kind::missing) continue;
      // A refusal ends the whole search instead of moving on to a parent, so a different file is
      // not picked up silently.
      if (auto inside = jeq_host::link_stays_inside(candidate); !inside) return std::unexpected(inside.error());
      // A directory named jeq.json is no hit; the loop goes on to the next name and then to the
      // parent.
      if (jeq_host::kind(candidate, jeq_host::Follow::links) == jeq_host::Kind::regular) return candidate;
    }
    dir = files::parent(*dir);
  }
  return std::nullopt;
}

// A project file of the start directory is held to the search's rule
// whoever chose it (the desktop and the MCP tools name the root's jeq.json
// themselves); a file named by JEQ_CONFIG or from elsewhere is not.
std::expected<void, std::string> own_file_stays_inside(const std::string& path, const std::string& start) {
  for (const char* name : {"jeq.json", ".jeq.json"})
    if (path == files::join(start, name)) return jeq_host::link_stays_inside(path);
  return {};
}

// The environment goes in before validation, so only the final values are judged. A file that sets
// exit-in-library's free to 15, equal to its full, still passes when JEQ_RULE_EXIT_IN_LIBRARY_FULL
// is 20.
[[nodiscard]] std::expected<Config, std::string> finish(Config config) {
  if (auto layered = config.apply_env(); !layered) return std::unexpected(layered.error());
  if (auto valid = config.validate(); !valid) return std::unexpected(valid.error());
  return config;
}

}  // namespace

Config Config::starting() {
  Config config;
  config.rules = defaults();
  // Each rule gets an origin here, and the later layers touch only ids already in rules, so both
  // maps keep the same keys.
  for (const auto& [id, rule] : config.rules) config.origins[id] = Origin::builtin;
  return config;
}

std::expected<Config, std::string> Config::resolve(const std::optional<std::string>& explicit_file,
                                                   const std::string& start) {
  Config config = starting();
  std::optional<std::string> chosen = explicit_file;
  if (chosen)
    if (auto inside = own_file_stays_inside(*chosen, start); !inside) return std::unexpected(inside.error());
  // Set but empty still counts as chosen: the empty path is then read and fails, and no search
  // takes place.
  if (!chosen) chosen = env("JEQ_CONFIG");
  if (!chosen) {
    auto found = search(start);
    if (!found) return std::unexpected(std::move(found).error());
    chosen = std::move(*found);
  }
  if (chosen) {
    const std::string& path = *chosen;
    auto text = files::read_text(path);
    if (!text) return std::unexpected(std::move(text).error());
    auto file = read_config_file(*text);
    // Parse errors carry only a line and column, so the path is put in front here.
    if (!file) return std::unexpected(fmt::format("{}: {}", path, file.error()));
    if (auto applied = config.apply_file(*file, path); !applied) return std::unexpected(applied.error());
    config.path = path;
  }
  return finish(std::move(config));
}

std::expected<Config, std::string> Config::from_text(const std::optional<std::string_view>& text) {
  Config config = starting();
  if (text) {
    auto file = read_config_file(*text);
    if (!file) return std::unexpected(file.error());
    if (auto applied = config.apply_file(*file, "configuration"); !applied)
      return std::unexpected(applied.error());
  }
  return finish(std::move(config));
}

std::expected<void, std::string> Config::apply_file(const ConfigFile& file, std::string_view label) {
  // Checked before any rule, so a newer file gets this message even if it also names rules unknown
  // to this build.
  if (file.version >= 2)
    return std::unexpected(
        fmt::format("{}: config version {} is newer than this build understands (1)", label, file.version));
  for (const auto& [id, patch] : file.rules) {
    auto found = rules.find(id);
    if (found == rules.end())
      return std::unexpected(
          fmt::format("{}: no rule named '{}'. Run `jeq score --explain` for the list.", label, id));
    Rule& rule = found->second;
    if (patch.weight) rule.weight = *patch.weight;
    if (patch.free) rule.free = *patch.free;
    if (patch.full) rule.full = *patch.full;
    if (patch.enabled) rule.enabled = *patch.enabled;
    if (patch.category) rule.category = *patch.category;
    for (const auto& [name, value] : patch.params) rule.params[name] = value;
    // Being named is enough: an empty patch changes no value but still marks the rule as
    // configured.
    origins[id] = Origin::config;
  }
  min_score = file.min_score;
  exclude = file.exclude;
  return {};
}

// Asks for the names that known rules and their stored params can have, rather than scanning the
// environment. A variable for an unknown rule or parameter is therefore ignored without an error,
// while a parameter added by the file can be overridden.
std::expected<void, std::string> Config::apply_env() {
  for (auto& [id, rule] : rules) {
    const std::string key = env_key(id);
    bool touched = false;
    const struct {
      const char* name;
      double Rule::*field;
    } settings[] = {{"WEIGHT", &Rule::weight}, {"FREE", &Rule::free}, {"FULL", &Rule::full}};
    for (const auto& setting : settings) {
      auto value = env(fmt::format("JEQ_RULE_{}_{}", key, setting.name));
      if (!value) continue;
      auto number = numbers::parse_real(*value);
      if (!number) return std::unexpected(fmt::format("JEQ_RULE_{}_{} is not a number", key, setting.name));
      rule.*setting.field = *number;
      touched = true;
    }
    for (auto& [name, param] : rule.params) {
      const std::string p = env_key(name);
      auto value = env(fmt::format("JEQ_RULE_{}_PARAM_{}", key, p));
      if (!value) continue;
      auto number = numbers::parse_real(*value);
      if (!number) return std::unexpected(fmt::format("JEQ_RULE_{}_PARAM_{} is not a number", key, p));
      param = *number;
      touched = true;
    }
    if (auto value = env(fmt::format("JEQ_RULE_{}_ENABLED", key))) {
      std::string lowered = *value;
      for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
      // Any other value, "on" and the empty string included, disables the rule instead of failing.
      rule.enabled = lowered == "true" || lowered == "yes" || lowered == "1";
      touched = true;
    }
    if (touched) origins[id] = Origin::env;
  }
  // A value read_u32 refuses is no error but replaces the file's score with none: "80.0" over a
  // file's 60 leaves min_score empty.
  if (auto value = env("JEQ_MIN_SCORE")) min_score = read_u32(*value);
  return {};
}

}  // namespace jeq_score::config
