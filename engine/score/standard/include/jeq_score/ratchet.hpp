#pragma once
// The ratchet: every difference between the standard in force and a proposed
// one, judged tighter (asks more), looser (asks less) or unclear.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "jeq_score/config.hpp"

namespace jeq_score::ratchet {

enum class Direction { tighter, looser, unclear };
// "tighter", "looser" or "unclear".
std::string_view to_string(Direction direction);

struct Change {
  std::string rule;    // empty for "min_score" and "exclude"
  std::string field;   // "min_score", "exclude", "enabled", "weight", "free", "full",
                       // "params.<name>", "category" or "rule"
  std::string before;  // the setting in force, as text
  std::string after;   // the proposed setting, as text
  Direction direction = Direction::unclear;
  std::string why;     // a fixed sentence
  friend bool operator==(const Change&, const Change&) = default;
};

// The minimum score first, then the exclusions, then rule by rule in id order.
std::vector<Change> compare(const config::Config& before, const config::Config& after);

// Appends one change of a rule.
void rule(std::vector<Change>& changes, std::string_view id, std::string_view field, std::string before,
          std::string after, Direction direction, std::string_view why);

// As a dynamic value (keys print sorted: after, before, direction, field, rule, why).
nlohmann::json to_json(const Change& change);
// Written directly: keys in the order rule, field, before, after, direction, why.
nlohmann::ordered_json to_ordered_json(const Change& change);

}  // namespace jeq_score::ratchet
