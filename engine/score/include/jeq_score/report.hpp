#pragma once
// What a measurement is worth against its standard: one deduction per enabled
// rule, a 0-100 score per category, and the report every reader receives.
// Nothing here fails or touches the file system. Rounding is to the nearest,
// halves away from zero.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "jeq_score/config.hpp"
#include "jeq_score/metrics.hpp"

namespace jeq_score {

// The engine version the report's "scan" section names.
inline constexpr std::string_view engine_version = "0.1.22";

// How many findings of a rule the report lists.
inline constexpr std::size_t findings_shown = 25;

struct Deduction {
  std::string rule;
  std::string category;
  double value = 0;     // as measured, unrounded
  double weight = 0;
  double deducted = 0;  // rounded to one decimal
  bool capped = false;  // the deduction reached a positive weight
  friend bool operator==(const Deduction&, const Deduction&) = default;
};

// Category → score, for every category any rule names, enabled or not. A
// negative weight can lift a score above 100.
using Scores = std::map<std::string, std::uint32_t>;

// Deductions come in ascending rule id; a disabled rule or one without a
// measure has none.
std::pair<Scores, std::vector<Deduction>> score(const config::Config& config, const metrics::Metrics& metrics);

// {"config", "lines", "rules", "scores"}; every object prints with sorted keys.
nlohmann::json build_report(const config::Config& config, const Scores& scores,
                            const std::vector<Deduction>& deductions, const metrics::Metrics& metrics);

// score, then build_report.
nlohmann::json report_json(const config::Config& config, const metrics::Metrics& metrics);

// {"what", "file", "line"}, with "col" unless [0, 0], "text" unless empty and
// "item" when the finding lies in a symbol.
nlohmann::json finding_json(const metrics::Finding& finding);

}  // namespace jeq_score
