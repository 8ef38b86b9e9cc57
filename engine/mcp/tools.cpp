/*
 * Answers tool calls on a repository's score: `call` picks a handler by name, and the outcome
 * comes back as one text item, either pretty JSON or a message marked isError. The reading tools
 * take a report from the session and pick fields out of it with helpers that tolerate missing or
 * wrongly typed members. propose_rule instead edits the project's jeq.json under a lock, then
 * makes the session forget its report so that the next question is scored under the new standard.
 * Errors travel up as Outcome values until `wrap` turns them into results.
 */
#include "jeq_mcp/tools.hpp"

#include "jeq_host/files.hpp"
#include "jeq_score/edit.hpp"
#include "jeq_score/ratchet.hpp"

namespace jeq_mcp::tools {
namespace {

// The member of an object, or nothing (also for a value that is no object).
const Json* member(const Json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

// A missing member and one that is no string both give "", so callers cannot tell the two apart.
std::string text_of(const Json& value, std::string_view key) {
  const Json* m = member(value, key);
  return m != nullptr && m->is_string() ? m->get<std::string>() : std::string();
}

// The member is copied whatever its type, null included; the fallback stands in only when the
// member is missing.
Json copy_or(const Json& value, std::string_view key, Json fallback) {
  const Json* m = member(value, key);
  return m != nullptr ? *m : std::move(fallback);
}

// Any amount above zero counts, so 0.5 does; a missing or non-numeric value does not. The unsigned
// test must stay first, because is_number_integer also holds for unsigned values and a very large
// one would turn negative as int64.
bool deducting(const Json& entry) {
  const Json* d = member(entry, "deducted");
  if (d == nullptr) return false;
  if (d->is_number_unsigned()) return d->get<std::uint64_t>() > 0;
  if (d->is_number_integer()) return d->get<std::int64_t>() > 0;
  if (d->is_number_float()) return d->get<double>() > 0;
  return false;
}

// Returns a reference into `value`, which must outlive its use; `none` is static so that the empty
// case has something lasting to refer to.
const Json& list_of(const Json& value, std::string_view key) {
  static const Json none = Json::array();
  const Json* m = member(value, key);
  return m != nullptr && m->is_array() ? *m : none;
}

Json score(Session& session, const Json& arguments) {
  auto report = session.report_for(arguments);
  if (!report) return wrap(std::unexpected(report.error()));
  return wrap(Json{{"scan", copy_or(**report, "scan", Json::object())},
                   {"scores", copy_or(**report, "scores", Json::object())}});
}

Json rules(Session& session, const Json& arguments) {
  auto report = session.report_for(arguments);
  if (!report) return wrap(std::unexpected(report.error()));
  Json listed = Json::array();
  // An entry with missing fields still gets its row, with empty strings and a weight of 0.
  for (const auto& entry : list_of(**report, "rules"))
    listed.push_back(Json{{"name", text_of(entry, "rule")},
                          {"category", text_of(entry, "category")},
                          {"describes", text_of(entry, "describes")},
                          {"remedy", text_of(entry, "remedy")},
                          {"weight", copy_or(entry, "weight", 0)},
                          {"deducting", deducting(entry)}});
  return wrap(Json{{"rules", std::move(listed)}});
}

std::string slashed(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

Json findings(Session& session, const Json& arguments) {
  auto report = session.report_for(arguments);
  if (!report) return wrap(std::unexpected(report.error()));
  const Json* rule = member(arguments, "rule");
  const Json* file = member(arguments, "file");
  // A filter of the wrong type is ignored, so {"file": 3} lists everything, while an empty string
  // stays a filter and is compared like any other.
  const std::optional<std::string> rule_filter =
      rule != nullptr && rule->is_string() ? std::optional(rule->get<std::string>()) : std::nullopt;
  const std::optional<std::string> file_filter =
      file != nullptr && file->is_string() ? std::optional(slashed(file->get<std::string>())) : std::nullopt;
  Json found = Json::array();
  for (const auto& entry : list_of(**report, "rules")) {
    const std::string name = text_of(entry, "rule");
    if (rule_filter && !same_rule(name, *rule_filter)) continue;
    const std::string category = text_of(entry, "category");
    for (const auto& item : list_of(entry, "findings")) {
      if (file_filter) {
        const std::string f = slashed(text_of(item, "file"));
        // The added slash makes the filter match whole path parts: "lib.rs" finds "src/lib.rs",
        // but "b.rs" does not.
        if (f != *file_filter && !f.ends_with("/" + *file_filter)) continue;
      }
      Json copy = item;
      // The flat list loses the nesting under a rule, so each finding carries its rule and
      // category itself. Only an object can take keys; anything else is passed on as it stands.
      if (copy.is_object()) {
        copy["rule"] = name;
        copy["category"] = category;
      }
      found.push_back(std::move(copy));
    }
  }
  return wrap(Json{{"findings", std::move(found)}});
}

Json described(std::string name, const Json& rule) {
  return Json{{"name", std::move(name)},
              {"category", copy_or(rule, "category", "")},
              {"describes", copy_or(rule, "describes", "")},
              {"remedy", copy_or(rule, "remedy", "")},
              {"weight", copy_or(rule, "weight", 0)}};
}

// Searches the report's rules first and then its configuration, so a rule that was not reported on
// can still be explained. The name is checked before the report is asked for, so a call without
// one costs no scan.
Outcome<Json> explained(Session& session, const Json& arguments) {
  const Json* asked = member(arguments, "rule");
  const std::string name(asked != nullptr && asked->is_string() ? trim(asked->get_ref<const std::string&>()) : "");
  if (name.empty()) return std::unexpected(Trouble::fixed("explain needs the name of a rule."));
  auto report = session.report_for(arguments);
  if (!report) return std::unexpected(report.error());
  for (const auto& entry : list_of(**report, "rules")) {
    const Json* id = member(entry, "rule");
    if (id == nullptr || !id->is_string() || !same_rule(id->get_ref<const std::string&>(), name)) continue;
    // The answer uses the report's spelling: asked for "containment/exit-in-library", it says
    // "exit-in-library". The configuration branch below keeps the name as asked.
    Json answer = described(id->get<std::string>(), entry);
    answer["deducting"] = deducting(entry);
    answer["findings"] = copy_or(entry, "findings", Json::array());
    return answer;
  }
  const Json* config = member(**report, "config");
  const Json* configured = config != nullptr ? member(*config, "rules") : nullptr;
  if (configured != nullptr && configured->is_object()) {
    const Json* rule = member(*configured, name);
    // An exact key wins; only without one are the keys searched for the first that same_rule
    // accepts.
    if (rule == nullptr)
      for (auto it = configured->begin(); it != configured->end(); ++it)
        if (same_rule(it.key(), name)) {
          rule = &it.value();
          break;
        }
    if (rule != nullptr) {
      Json answer = described(name, *rule);
      // The configuration holds no results, so these two are filled in to give both branches the
      // same keys.
      answer["deducting"] = false;
      answer["findings"] = Json::array();
      return answer;
    }
  }
  return std::unexpected(Trouble::no_such_rule(name));
}

// The editor takes its value as text, so true becomes "true" and 60 becomes "60". Strings pass
// through untrimmed; null, arrays and objects are refused.
Outcome<std::string> value_text(const Json& arguments) {
  const Json* value = member(arguments, "value");
  if (value != nullptr) {
    if (value->is_boolean()) return std::string(value->get<bool>() ? "true" : "false");
    if (value->is_number()) return write(*value);
    if (value->is_string()) return value->get<std::string>();
  }
  return std::unexpected(Trouble::fixed("propose_rule needs a value: a number, or true/false for enabled."));
}

// The proposal when it tightens; otherwise its refusal.
Outcome<jeq_score::edit::Proposal> tightening(const std::string& project, const std::string& root,
                                              const std::string& rule, const std::string& field,
                                              const std::string& value, const std::string& because) {
  auto proposal = jeq_score::edit::propose(project, root, rule, field, value, because);
  if (!proposal) return std::unexpected(Trouble::message(proposal.error()));
  if (proposal->tightens) return std::move(*proposal);
  // One looser change is enough to set `lowers`. The refusal also learns whether there were no
  // changes at all, which lets it tell "already that" from a lowered standard.
  std::vector<std::string> objections;
  bool lowers = false;
  for (const jeq_score::ratchet::Change& change : proposal->objections()) {
    objections.push_back(change.field + " " + change.before + " \u2192 " + change.after + ": " + change.why);
    lowers = lowers || change.direction == jeq_score::ratchet::Direction::looser;
  }
  return std::unexpected(Trouble::refusal(rule, field, std::move(objections), lowers, proposal->changes.empty()));
}

// The first failing step ends the call, and the arguments are checked before the root, so a
// missing rule is reported even when the path is bad too.
Outcome<Json> proposed(Session& session, const Json& arguments) {
  auto rule = text(arguments, "rule", "propose_rule needs the name of a rule.");
  if (!rule) return std::unexpected(rule.error());
  auto field = text(arguments, "field", "propose_rule needs the name of a field.");
  if (!field) return std::unexpected(field.error());
  auto because = text(arguments, "because",
                      "propose_rule needs `because`: why this rule should be stricter. It is kept in jeq.json "
                      "beside the rule.");
  if (!because) return std::unexpected(because.error());
  auto value = value_text(arguments);
  if (!value) return std::unexpected(value.error());
  auto root = root_from(arguments);
  if (!root) return std::unexpected(root.error());
  auto canonical = canonical_root(*root);
  if (!canonical) return std::unexpected(canonical.error());

  const std::string project = *canonical + "/jeq.json";
  // This first judgement runs before the lock is taken, so a refused proposal never has to wait
  // for it.
  auto proposal = tightening(project, *canonical, *rule, *field, *value, *because);
  if (!proposal) return std::unexpected(proposal.error());
  // Other writers (the desktop, another endpoint, a person's jeq) may have
  // changed the file since: the change is made to what is there under their
  // lock, and judged again.
  auto held = jeq_host::lock(project);
  if (!held) return std::unexpected(Trouble::message(held.error()));
  // `held` lives until the function returns, so the new judgement and the write both happen under
  // it. Writing the earlier proposal instead could undo what another writer added in between.
  proposal = tightening(project, *canonical, *rule, *field, *value, *because);
  if (!proposal) return std::unexpected(proposal.error());
  if (auto written = proposal->write(); !written) return std::unexpected(Trouble::message(written.error()));
  // Reached only after a successful write: the held report was scored under the old standard.
  session.forget();
  Json changes = Json::array();
  for (const auto& change : proposal->changes) changes.push_back(jeq_score::ratchet::to_json(change));
  return Json{{"because", *because},
              {"changes", std::move(changes)},
              {"field", *field},
              {"note", "The standard is now stricter. Re-run score to see what it cost."},
              {"rule", *rule},
              {"value", proposal->value},
              {"written", project}};
}

}  // namespace

Json path_prop() {
  return Json{{"type", "string"}, {"description", "Repository root. Defaults to the current working directory."}};
}

Json wrap(const Outcome<Json>& outcome) {
  if (!outcome) return fail(outcome.error().display());
  return Json{{"content", Json::array({Json{{"type", "text"}, {"text", write(*outcome, 2)}}})}};
}

Json fail(std::string text) {
  return Json{{"content", Json::array({Json{{"type", "text"}, {"text", std::move(text)}}})}, {"isError", true}};
}

// Text of nothing but whitespace counts as missing. The trimmed view points into `arguments`,
// hence the copy.
Outcome<std::string> text(const Json& arguments, std::string_view key, std::string_view message) {
  const Json* value = member(arguments, key);
  if (value != nullptr && value->is_string()) {
    const std::string_view trimmed = trim(value->get_ref<const std::string&>());
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::unexpected(Trouble::fixed(std::string(message)));
}

// Names match when equal or when one is the other's part after the last slash. So
// "containment/exit-in-library" matches "exit-in-library" in either order, but "a/x" and "b/x" do
// not match.
bool same_rule(std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (const auto slash = b.rfind('/'); slash != std::string_view::npos && b.substr(slash + 1) == a) return true;
  if (const auto slash = a.rfind('/'); slash != std::string_view::npos && a.substr(slash + 1) == b) return true;
  return false;
}

Json propose_rule(Session& session, const Json& arguments) { return wrap(proposed(session, arguments)); }

Json call(Session& session, const Json& params) {
  const Json* name_member = member(params, "name");
  const std::string name =
      name_member != nullptr && name_member->is_string() ? name_member->get<std::string>() : std::string();
  // Absent arguments become an empty object; a value of another type is passed on, and `member`
  // then finds nothing in it.
  const Json arguments = copy_or(params, "arguments", Json::object());
  if (name.empty()) return fail("tools/call needs the name of a tool.");
  if (name == "score") return score(session, arguments);
  if (name == "rules") return rules(session, arguments);
  if (name == "explain") return wrap(explained(session, arguments));
  if (name == "findings") return findings(session, arguments);
  if (name == "propose_rule") return propose_rule(session, arguments);
  return fail("there is no tool named '" + name +
              "'. jeq mcp has score, findings, rules, explain and propose_rule.");
}

}  // namespace jeq_mcp::tools
