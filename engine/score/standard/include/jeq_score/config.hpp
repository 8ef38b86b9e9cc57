#pragma once
// The standard a repository is measured against: the 18 built-in rules, then
// the project file (jeq.json), then the environment, then one validation.
// Every reader walks the maps below in ascending byte order of the ids.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace jeq_score::config {

inline constexpr std::string_view categories[] = {"security", "containment", "quality", "modularity",
                                                  "legibility"};

struct Rule {
  std::string category;   // the score the rule takes points from; a project file may set any text
  std::string language;   // "rust" for every built-in rule
  std::string describes;  // what the rule measures, one phrase
  std::string remedy;     // what to do about a finding
  double weight = 0;      // the most points the rule can take from its category's 100
  double free = 0;        // a measured value up to this costs nothing
  double full = 0;        // a measured value from this costs the whole weight
  std::map<std::string, double> params;  // e.g. "max_lines" on the two file-size rules
  bool enabled = true;    // measured either way; scored only when on
  friend bool operator==(const Rule&, const Rule&) = default;
};

using Rules = std::map<std::string, Rule>;

// A fresh copy of the 18 built-in rules on every call.
Rules defaults();

// The last layer that touched a rule.
enum class Origin { builtin, config, env };
// "default", "config" or "env".
std::string_view to_string(Origin origin);

// One entry of the project file's "rules" object; an absent or null setting keeps the rule's.
struct RulePatch {
  std::optional<double> weight, free, full;
  std::optional<bool> enabled;
  std::optional<std::string> category;
  std::map<std::string, double> params;
};

// The project file as read.
struct ConfigFile {
  std::uint32_t version = 0;
  std::map<std::string, RulePatch> rules;
  std::optional<std::uint32_t> min_score;
  std::vector<std::string> exclude;
};

// Reads a project document strictly: a key of the known fields given twice
// in one object, a value of the wrong type, text after the document, malformed
// JSON or nesting deeper than 127 levels fail with a message naming the line
// and column. Other keys are skipped; a rule id or a parameter given twice
// keeps the last value.
[[nodiscard]] std::expected<ConfigFile, std::string> read_config_file(std::string_view text);

struct Config {
  Rules rules;                                // always exactly the built-in ids
  std::map<std::string, Origin> origins;      // one entry per rule
  std::vector<std::string> exclude;           // path prefixes left out of measurement
  std::optional<std::uint32_t> min_score;     // carried into the report and the ratchet
  std::optional<std::string> path;            // the project file read, if any

  // The built-in rules, every origin "default", nothing else set.
  static Config starting();

  // explicit_file, when given, is the project file to read whether or not it
  // exists. Otherwise JEQ_CONFIG (even when empty) names it, else the first
  // regular "jeq.json" or ".jeq.json" in start or a directory above it (parents
  // taken from the path's text, so a relative start stays relative). Then the
  // environment and validation. Errors come back as the message to show.
  [[nodiscard]] static std::expected<Config, std::string> resolve(const std::optional<std::string>& explicit_file,
                                                    const std::string& start);

  // The same over a project document the caller holds (none: no project
  // file); path stays empty and messages are labelled "configuration".
  [[nodiscard]] static std::expected<Config, std::string> from_text(const std::optional<std::string_view>& text);

  [[nodiscard]] std::expected<void, std::string> apply_file(const ConfigFile& file, std::string_view label);
  // JEQ_RULE_<RULE>_{WEIGHT,FREE,FULL,PARAM_<P>,ENABLED} and JEQ_MIN_SCORE.
  [[nodiscard]] std::expected<void, std::string> apply_env();
  // Every rule, enabled or not, needs free below full.
  [[nodiscard]] std::expected<void, std::string> validate() const;
};

}  // namespace jeq_score::config
