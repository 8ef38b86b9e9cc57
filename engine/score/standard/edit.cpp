/*
 * Works out what setting one field of one rule would do, and holds the edited document in memory
 * until Proposal::write() is called. propose() finds the standard in force and the document to
 * start from, then hands both to propose_from(). There the new value goes two ways: into the JSON
 * document, and through apply() into a copy of the config, which is validated and compared with
 * the original. The two must agree on where a field belongs, or the reported changes would not
 * match the file.
 */
#include "jeq_score/edit.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "files.hpp"
#include "jeq_host/files.hpp"
#include "jeq_score/json_text.hpp"
#include "jeq_score/numbers.hpp"

namespace jeq_score::edit {
namespace {

using nlohmann::json;

// A syntax error gets the path put in front, while a read error is passed on as it came.
[[nodiscard]] std::expected<json, std::string> read_document(const std::string& path) {
  auto text = files::read_text(path);
  if (!text) return std::unexpected(std::move(text).error());
  auto document = json_text::read(*text);
  if (!document) return std::unexpected(fmt::format("{} is not valid JSON: {}", path, document.error()));
  return document;
}

json fresh_document() { return json{{"version", 1}, {"rules", json::object()}}; }

std::string_view trim(std::string_view text) {
  constexpr std::string_view blanks = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  // The search from the end cannot come up empty, since a non-blank was already found. For " a b "
  // first is 1 and last is 3, so the length is 3.
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The JSON value a field's text stands for, or the refusal.
[[nodiscard]] std::expected<json, std::string> read_value(const config::Rule& builtin, std::string_view field,
                                            std::string_view value) {
  if (field == "enabled") {
    if (value == "true" || value == "yes" || value == "1") return json(true);
    if (value == "false" || value == "no" || value == "0") return json(false);
    return std::unexpected(fmt::format("enabled expects true or false, got '{}'", value));
  }
  // Parameter names come from the built-in rule, so a parameter that exists only in the project
  // file cannot be set here.
  const bool number_field =
      field == "weight" || field == "free" || field == "full" || builtin.params.contains(std::string(field));
  if (!number_field) {
    std::string accepted = "weight, free, full, enabled";
    for (const auto& [name, v] : builtin.params) accepted += ", " + name;
    return std::unexpected(fmt::format("rule has no field '{}'. It accepts {}.", field, accepted));
  }
  // JSON cannot hold infinity or NaN, and a null in the file would silently
  // keep the old value, so those are refused like any other non-number.
  const auto number = numbers::parse_real(value);
  if (!number || !std::isfinite(*number))
    return std::unexpected(fmt::format("{} expects a number, got '{}'", field, value));
  // Whole numbers are stored as integers, so 20.0 is written as 20 while 1.5 stays a real. The
  // bound of 9e15 lies below 2^53, so a double holds each whole number under it exactly and the
  // cast cannot overflow.
  if (std::trunc(*number) == *number && std::fabs(*number) < 9e15) return json(std::int64_t(*number));
  return json(*number);
}

// The object at document[key], created when absent; none when something else is there.
json* object_member(json& parent, const std::string& key) {
  // The pointer leads into the parent, so a change made through it edits the document in place and
  // keeps the members beside it.
  auto found = parent.find(key);
  if (found == parent.end()) return &(parent[key] = json::object());
  return found->is_object() ? &*found : nullptr;
}

}  // namespace

std::vector<std::reference_wrapper<const ratchet::Change>> Proposal::objections() const {
  // The references point into this proposal's changes, so they are valid only while it lives and
  // the list is not altered. Anything not tighter counts, whatever its direction.
  std::vector<std::reference_wrapper<const ratchet::Change>> out;
  for (const auto& change : changes)
    if (change.direction != ratchet::Direction::tighter) out.push_back(std::cref(change));
  return out;
}

std::expected<void, std::string> Proposal::write() const {
  // The whole document is written, not just the changed field, with two-space indentation and a
  // final newline.
  const std::string bytes = json_text::write(document, 2) + "\n";
  return jeq_host::write_file(path, bytes);
}

// A value of the wrong type is ignored without a word; read_value() has already given the type the
// field needs. A name that is not one of the fixed fields is taken as a parameter and created if
// absent.
void apply(config::Rule& rule, std::string_view field, const json& value) {
  if (field == "enabled") {
    if (value.is_boolean()) rule.enabled = value.get<bool>();
    return;
  }
  if (!value.is_number()) return;
  const double number = value.get<double>();
  if (field == "weight") rule.weight = number;
  else if (field == "free") rule.free = number;
  else if (field == "full") rule.full = number;
  else rule.params[std::string(field)] = number;
}

std::expected<Proposal, std::string> propose(const std::string& path, const std::string& start,
                                             std::string_view rule, std::string_view field, std::string_view value,
                                             std::optional<std::string_view> why) {
  auto before = config::Config::resolve(path, start);
  // When nothing can be resolved through the given path, the search runs from start alone. If that
  // fails as well, its error is the one reported.
  if (!before) before = config::Config::resolve(std::nullopt, start);
  if (!before) return std::unexpected(before.error());

  // Without a project file of its own, the document starts from the file whose
  // standard is in force, so writing it keeps what was inherited.
  std::expected<json, std::string> document = fresh_document();
  // Checked before the document is read through the path, and an existing file there wins over the
  // inherited one. A failed read replaces the fresh document with its error, which the check below
  // returns.
  if (auto inside = jeq_host::link_stays_inside(path); !inside) return std::unexpected(inside.error());
  if (jeq_host::kind(path, jeq_host::Follow::links) == jeq_host::Kind::regular) document = read_document(path);
  else if (before->path) document = read_document(*before->path);
  if (!document) return std::unexpected(document.error());
  return propose_from(path, std::move(*document), std::move(*before), rule, field, value, why);
}

std::expected<Proposal, std::string> propose_from(std::string path, json document, config::Config before,
                                                  std::string_view rule, std::string_view field,
                                                  std::string_view value, std::optional<std::string_view> why) {
  // Names are checked against the built-in rules, so a misspelt id is refused and not added to the
  // document as a new entry.
  const config::Rules builtin = config::defaults();
  const auto found = builtin.find(std::string(rule));
  if (found == builtin.end())
    return std::unexpected(fmt::format("no rule named '{}'. `jeq config show` lists them.", rule));
  auto json_value = read_value(found->second, field, value);
  if (!json_value) return std::unexpected(json_value.error());

  // Refuse rather than report a change the document cannot carry.
  const std::string id(rule), name(field);
  if (!document.is_object()) return std::unexpected(fmt::format("{}: the project document is not an object", path));
  // Each of these pointers leads into document, so all edits must be done before it is moved into
  // the proposal.
  json* rules = object_member(document, "rules");
  if (!rules) return std::unexpected(fmt::format("{}: \"rules\" is not an object", path));
  json* entry = object_member(*rules, id);
  if (!entry) return std::unexpected(fmt::format("{}: \"rules\".\"{}\" is not an object", path, id));
  // The same table that let read_value() accept the name decides its place: parameters go under
  // "params", the four fixed fields directly into the rule's entry.
  if (found->second.params.contains(name)) {
    json* params = object_member(*entry, "params");
    if (!params) return std::unexpected(fmt::format("{}: \"rules\".\"{}\".\"params\" is not an object", path, id));
    (*params)[name] = *json_value;
  } else {
    (*entry)[name] = *json_value;
  }
  // A blank reason counts as none, and a "why" already in the entry then stays.
  if (why) {
    const auto reason = trim(*why);
    if (!reason.empty()) (*entry)["why"] = std::string(reason);
  }

  // Starts from the standard in force, so the comparison shows only what this one field changes.
  config::Config after = before;
  if (auto target = after.rules.find(id); target != after.rules.end()) apply(target->second, field, *json_value);
  // A standard every later scan would refuse is no proposal, tighter or not.
  if (auto valid = after.validate(); !valid) return std::unexpected(std::move(valid).error());
  Proposal proposal{.path = std::move(path),
                    .document = std::move(document),
                    .rule = id,
                    .field = name,
                    .value = std::move(*json_value),
                    .changes = ratchet::compare(before, after),
                    .tightens = false};
  // all_of is true for an empty list, so the first test is needed: an edit that changes nothing
  // does not count as tightening.
  proposal.tightens = !proposal.changes.empty() &&
                      std::all_of(proposal.changes.begin(), proposal.changes.end(), [](const ratchet::Change& c) {
                        return c.direction == ratchet::Direction::tighter;
                      });
  return proposal;
}

}  // namespace jeq_score::edit
