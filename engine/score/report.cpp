/*
 * Turns measured rule values into point deductions, sums them by category into scores counted down
 * from 100, and renders the outcome as JSON. report_json runs score first and hands its scores and
 * deductions to build_report. That step looks each deducted rule up again in the config for its
 * texts and in the metrics for its findings, so all three must belong to the same run.
 */
#include "jeq_score/report.hpp"

#include <cmath>
#include <limits>

#include "jeq_score/config_json.hpp"
#include "jeq_score/numbers.hpp"

namespace jeq_score {
namespace {

using nlohmann::json;

// fmin and fmax pass over a NaN operand, so a NaN value never spreads.
double deduction(double value, const config::Rule& rule) {
  // A NaN fails this comparison and goes on to fmin, which makes its share 1: the full weight is
  // taken. If full equals free, the division gives infinity and the same share.
  if (value <= rule.free) return 0.0;
  const double share = std::fmin((value - rule.free) / (rule.full - rule.free), 1.0);
  // Rounds to tenths: weight 30, free 1, full 20 and value 5.75 give 0.25 * 300 = 75, so 7.5.
  return numbers::round_half_away(share * rule.weight * 10) / 10;
}

std::uint32_t saturate(double points) {
  const double rounded = numbers::round_half_away(std::fmax(100.0 - points, 0.0));
  if (!(rounded > 0)) return 0;
  // Converting a double beyond the target's range is undefined, so the limit is tested before the
  // cast.
  if (rounded >= double(std::numeric_limits<std::uint32_t>::max())) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(rounded);
}

json rule_entry(const config::Config& config, const Deduction& d, const metrics::Metrics& metrics) {
  json entry = {{"capped", d.capped},
                {"category", d.category},
                {"deducted", d.deducted},
                {"rule", d.rule},
                {"value", numbers::round_places(d.value, 3)},
                {"weight", d.weight}};
  // A rule missing from the config still gets an entry, with empty texts.
  const auto rule = config.rules.find(d.rule);
  const bool known = rule != config.rules.end();
  entry["language"] = known ? rule->second.language : "";
  entry["describes"] = known ? rule->second.describes : "";
  entry["remedy"] = known ? rule->second.remedy : "";
  json findings = json::array();
  std::size_t total = 0;
  if (const auto* measure = metrics.get(d.rule)) {
    // Counts findings beyond those held, so it can exceed the list shown.
    total = measure->total();
    for (std::size_t i = 0; i < measure->findings.size() && i < findings_shown; ++i)
      findings.push_back(finding_json(measure->findings[i]));
  }
  entry["findings"] = std::move(findings);
  entry["total_findings"] = total;
  return entry;
}

}  // namespace

std::pair<Scores, std::vector<Deduction>> score(const config::Config& config, const metrics::Metrics& metrics) {
  std::map<std::string, double> taken;
  std::vector<Deduction> deductions;
  for (const auto& [id, rule] : config.rules) {
    // Made before the checks below, so a category whose rules are disabled or unmeasured still
    // scores 100.
    double& sum = taken.try_emplace(rule.category, 0.0).first->second;
    if (!rule.enabled) continue;
    const auto* measure = metrics.get(id);
    if (!measure) continue;
    const double d = deduction(measure->value, rule);
    sum += d;
    // Compares the rounded deduction; the second condition keeps weights of 0 or less from
    // counting as capped.
    deductions.push_back({id, rule.category, measure->value, rule.weight, d, rule.weight <= d && rule.weight > 0});
  }
  Scores scores;
  for (const auto& [category, sum] : taken) scores.emplace(category, saturate(sum));
  return {std::move(scores), std::move(deductions)};
}

json build_report(const config::Config& config, const Scores& scores, const std::vector<Deduction>& deductions,
                  const metrics::Metrics& metrics) {
  // Set explicitly, because a default json value is null and would print so when empty.
  json report = json::object();
  report["lines"] = metrics.lines;
  report["scores"] = json::object();
  for (const auto& [category, value] : scores) report["scores"][category] = value;
  report["rules"] = json::array();
  for (const auto& d : deductions) report["rules"].push_back(rule_entry(config, d, metrics));
  report["config"] = config_json(config);
  return report;
}

json report_json(const config::Config& config, const metrics::Metrics& metrics) {
  const auto [scores, deductions] = score(config, metrics);
  return build_report(config, scores, deductions, metrics);
}

json finding_json(const metrics::Finding& f) {
  json out = {{"what", f.what}, {"file", f.file}, {"line", f.line}};
  // {0, 0} stands for no columns; {0, 7} is written.
  if (f.col != std::pair<std::uint32_t, std::uint32_t>{0, 0}) out["col"] = {f.col.first, f.col.second};
  if (!f.text.empty()) out["text"] = f.text;
  if (f.item)
    out["item"] = {{"from", f.item->from}, {"kind", f.item->kind}, {"name", f.item->name}, {"to", f.item->to}};
  return out;
}

}  // namespace jeq_score
