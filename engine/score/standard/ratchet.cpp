/*
 * Lists the differences between two configurations as Change records. compare drives the work:
 * min_score and exclusions judge the settings of the whole standard, then the rule ids of both
 * sides are merged, and a rule found on both goes to both, which uses threshold for its three
 * numeric settings and rule for the rest. The helpers append to one vector, so the order of calls
 * is the order of the result. to_json and to_ordered_json turn a finished record into output.
 */
#include "jeq_score/ratchet.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "jeq_score/numbers.hpp"

namespace jeq_score::ratchet {
namespace {

using numbers::message_real;

// Reals differ unless equal as 64-bit values; NaN always differs.
bool differ(double a, double b) { return !(a == b); }

// A missing floor reads "none", which keeps it apart from a floor of 0.
std::string min_score_text(const std::optional<std::uint32_t>& score) {
  return score ? std::to_string(*score) : "none";
}

void min_score(std::vector<Change>& changes, const config::Config& before, const config::Config& after) {
  const auto& b = before.min_score;
  const auto& a = after.min_score;
  // Two missing floors are equal and return here, so the last branch below can rely on a floor
  // having been removed.
  if (b == a) return;
  auto add = [&](Direction direction, std::string_view why) {
    changes.push_back({"", "min_score", min_score_text(b), min_score_text(a), direction, std::string(why)});
  };
  if (b && a) {
    if (*a > *b) add(Direction::tighter, "a higher floor refuses more");
    else add(Direction::looser, "a lower floor refuses less");
  } else if (a) {
    add(Direction::tighter, "a run that could not fail on score now can");
  } else {
    add(Direction::looser, "removing the floor means no score can fail a run");
  }
}

// Entries are compared as exact text: replacing "src" by "src/" gives one looser and one tighter
// change. Reordering a list gives none.
void exclusions(std::vector<Change>& changes, const config::Config& before, const config::Config& after) {
  const auto has = [](const std::vector<std::string>& list, const std::string& entry) {
    return std::find(list.begin(), list.end(), entry) != list.end();
  };
  // Goes through the list as written, so an entry proposed twice is reported twice.
  for (const auto& entry : after.exclude)
    if (!has(before.exclude, entry))
      changes.push_back({"", "exclude", "measured", entry, Direction::looser,
                         "excluded code is not scored, so nothing in it can fail"});
  for (const auto& entry : before.exclude)
    if (!has(after.exclude, entry))
      changes.push_back({"", "exclude", entry, "measured", Direction::tighter, "code that was not scored now is"});
}

// higher_asks_more: a proposed value above the one in force is tighter;
// otherwise a lower one is. Anything else, NaN included, is looser.
void threshold(std::vector<Change>& changes, const std::string& id, std::string_view field, double b, double a,
               bool higher_asks_more, std::string_view tighter, std::string_view looser) {
  if (!differ(b, a)) return;
  // b is the value in force and a the proposed one. A weight going from 30 to 35 asks more, and so
  // does a free amount going from 1 to 0.5. Comparisons with NaN are false, which leads to looser.
  const bool asks_more = higher_asks_more ? a > b : a < b;
  rule(changes, id, field, message_real(b), message_real(a), asks_more ? Direction::tighter : Direction::looser,
       asks_more ? tighter : looser);
}

// Compares one rule present on both sides, setting by setting. The checks are independent, so one
// rule can add several changes, and their order here is the order reported.
void both(std::vector<Change>& changes, const std::string& id, const config::Rule& b, const config::Rule& a) {
  if (b.enabled != a.enabled) {
    if (a.enabled) rule(changes, id, "enabled", "false", "true", Direction::tighter, "a rule that was off is now on");
    else rule(changes, id, "enabled", "true", "false", Direction::looser, "a rule that was on is now off");
  }
  threshold(changes, id, "weight", b.weight, a.weight, true, "more points are at stake", "fewer points are at stake");
  threshold(changes, id, "free", b.free, a.free, false, "less is tolerated for free", "more is tolerated for free");
  threshold(changes, id, "full", b.full, a.full, false, "the full deduction arrives sooner",
            "the full deduction arrives later");
  // Looks at the proposal as a whole, after free and full were judged singly. Lowering full from
  // 12 to 2 with free at 3.5 is thus reported as tighter and again as unclear. Equal values pass.
  if (a.free > a.full)
    rule(changes, id, "free", fmt::format("{} \u2264 {}", message_real(b.free), message_real(b.full)),
         fmt::format("{} > {}", message_real(a.free), message_real(a.full)), Direction::unclear,
         "free must not exceed full; the ramp would run backwards");
  // The set merges the names of both sides, so a parameter that exists on one side is still seen,
  // and names come out once and sorted.
  std::set<std::string> names;
  for (const auto& [name, value] : b.params) names.insert(name);
  for (const auto& [name, value] : a.params) names.insert(name);
  for (const auto& name : names) {
    const auto in_b = b.params.find(name);
    const auto in_a = a.params.find(name);
    const bool has_b = in_b != b.params.end(), has_a = in_a != a.params.end();
    // The two has_ tests must come first, as they keep an end iterator from being dereferenced.
    if (has_b && has_a && !differ(in_b->second, in_a->second)) continue;
    rule(changes, id, "params." + name, has_b ? message_real(in_b->second) : "unset",
         has_a ? message_real(in_a->second) : "unset", Direction::unclear,
         "which way a parameter tightens depends on what it measures");
  }
  if (b.category != a.category)
    rule(changes, id, "category", b.category, a.category, Direction::unclear,
         "the deduction moves to a different score");
}

}  // namespace

std::string_view to_string(Direction direction) {
  switch (direction) {
    case Direction::tighter: return "tighter";
    case Direction::looser: return "looser";
    case Direction::unclear: return "unclear";
  }
  // Reached for a value outside the three enumerators. The switch has no default, so compilers can
  // warn when a new enumerator lacks a case.
  return "unclear";
}

void rule(std::vector<Change>& changes, std::string_view id, std::string_view field, std::string before,
          std::string after, Direction direction, std::string_view why) {
  changes.push_back(
      {std::string(id), std::string(field), std::move(before), std::move(after), direction, std::string(why)});
}

std::vector<Change> compare(const config::Config& before, const config::Config& after) {
  std::vector<Change> changes;
  min_score(changes, before, after);
  exclusions(changes, before, after);
  // A set gives the union of ids in sorted order, which makes the result independent of how the
  // rules are stored.
  std::set<std::string> ids;
  for (const auto& [id, r] : before.rules) ids.insert(id);
  for (const auto& [id, r] : after.rules) ids.insert(id);
  for (const auto& id : ids) {
    const auto b = before.rules.find(id);
    const auto a = after.rules.find(id);
    if (b != before.rules.end() && a != after.rules.end()) {
      both(changes, id, b->second, a->second);
    } else if (a != after.rules.end()) {
      // A new rule that is switched off changes nothing in force, so it leaves no record.
      if (a->second.enabled)
        rule(changes, id, "rule", "absent", "enabled", Direction::tighter, "a rule that was not being applied now is");
    } else {
      // The id came from one of the two sides, so here it was in force and is gone. This is
      // reported even when the removed rule was switched off.
      rule(changes, id, "rule", "present", "absent", Direction::unclear,
           "a removed rule falls back to a default this cannot see");
    }
  }
  return changes;
}

nlohmann::json to_json(const Change& change) {
  return nlohmann::json{{"rule", change.rule},     {"field", change.field},
                        {"before", change.before}, {"after", change.after},
                        {"direction", to_string(change.direction)}, {"why", change.why}};
}

nlohmann::ordered_json to_ordered_json(const Change& change) {
  nlohmann::ordered_json out;
  // ordered_json prints keys in the order they were first set, so moving one of these assignments
  // changes the output.
  out["rule"] = change.rule;
  out["field"] = change.field;
  out["before"] = change.before;
  out["after"] = change.after;
  out["direction"] = to_string(change.direction);
  out["why"] = change.why;
  return out;
}

}  // namespace jeq_score::ratchet
