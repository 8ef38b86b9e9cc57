/*
 * Lists the scoring rules in force for a project and edits single fields of them. Rules come from
 * the project's jeq.json, else the global rules, else the defaults; in_force makes that choice for
 * both listing and editing. An edit runs under a mutex and a file lock, passes through
 * propose_from and is written to jeq.json, and the result tells what changed. The to_json
 * functions turn these results into JSON with a fixed key order.
 */
#include "app/rules/rules.hpp"

#include <sys/stat.h>

#include <mutex>

#include <jeq_host/files.hpp>
#include <jeq_score/edit.hpp>
#include <jeq_score/json_text.hpp>
#include <jeq_score/numbers.hpp>

#include "app/config/json_io.hpp"
#include "app/config/project.hpp"
#include "app/config/put.hpp"

namespace app_lib::rules {
namespace {

namespace fs = std::filesystem;
using jeq_score::config::Config;
using jeq_score::config::Origin;
using nlohmann::json;
using nlohmann::ordered_json;

// Held for the whole of every listing and edit.
std::mutex writing;

// stat follows links, so a link to a regular file counts; a missing path gives false.
bool is_regular(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A rule set by the document in force gets that document's kind, "project" or "global"; one
// without an entry or marked builtin gets "default".
std::string origin_word(const ConfigInForce& in, const std::string& id) {
  auto it = in.config.origins.find(id);
  if (it == in.config.origins.end()) return "default";
  switch (it->second) {
    case Origin::config: return in.origin;
    case Origin::env: return "env";
    case Origin::builtin: break;
  }
  return "default";
}

[[nodiscard]] std::expected<std::string, std::string> value_text(const std::string& field, const json& value) {
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  // Unsigned comes first because is_number_integer is true for unsigned values too:
  // 18446744073709551615 read as int64 would turn into -1.
  if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
  if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
  if (value.is_number_float()) return jeq_score::numbers::message_real(value.get<double>());
  if (value.is_string()) return value.get<std::string>();
  return std::unexpected(field + " cannot be " + config::compact(value));
}

}  // namespace

ordered_json to_json(const InForce& r) {
  ordered_json out = ordered_json::object();
  out["name"] = r.name;
  out["category"] = r.category;
  out["language"] = r.language;
  out["describes"] = r.describes;
  out["remedy"] = r.remedy;
  out["weight"] = r.weight;
  out["free"] = r.free;
  out["full"] = r.full;
  out["enabled"] = r.enabled;
  ordered_json params = ordered_json::object();
  for (const auto& [k, v] : r.params) params[k] = v;
  out["params"] = std::move(params);
  out["origin"] = r.origin;
  return out;
}

ordered_json to_json(const std::vector<InForce>& rules) {
  ordered_json out = ordered_json::array();
  for (const auto& r : rules) out.push_back(to_json(r));
  return out;
}

ordered_json to_json(const Moved& m) {
  ordered_json changes = ordered_json::array();
  for (const auto& c : m.changes) changes.push_back(jeq_score::ratchet::to_ordered_json(c));
  ordered_json out = ordered_json::object();
  out["changes"] = std::move(changes);
  out["tightens"] = m.tightens;
  out["source"] = m.source;
  return out;
}

// Takes no lock itself: both callers hold writing, and a std::mutex must not be locked twice by
// one thread. The project file and the global rules are not merged here; the first one present is
// used.
std::expected<ConfigInForce, std::string> in_force(const fs::path& root) {
  fs::path file = root / "jeq.json";
  if (auto inside = jeq_host::link_stays_inside(file.string()); !inside) return std::unexpected(inside.error());
  if (is_regular(file)) {
    // A jeq.json that is present but broken is an error and does not fall back to the global
    // rules.
    auto text = config::read_text(file);
    if (!text) return std::unexpected(std::move(text).error());
    auto doc = config::parse_document(*text);
    if (!doc) return std::unexpected(file.string() + " is not valid JSON: " + doc.error());
    auto resolved = Config::from_text(std::string_view(*text));
    if (!resolved) return std::unexpected(resolved.error());
    return ConfigInForce{std::move(*resolved), std::move(doc->value), "project"};
  }
  if (auto global = config::global_rules()) {
    // Turned back into text so that the global rules go through the same Config::from_text as a
    // project file.
    std::string text = config::compact(*global);
    auto resolved = Config::from_text(std::string_view(text));
    if (!resolved) return std::unexpected(resolved.error());
    return ConfigInForce{std::move(*resolved), std::move(*global), "global"};
  }
  auto resolved = Config::from_text(std::nullopt);
  if (!resolved) return std::unexpected(resolved.error());
  // The document stays next to the resolved rules because an edit starts from it; here it is an
  // empty rule set.
  return ConfigInForce{std::move(*resolved), json{{"rules", json::object()}, {"version", 1}}, "default"};
}

std::expected<std::vector<InForce>, std::string> rules_in_force(const std::string& path) {
  std::lock_guard guard(writing);
  auto in = in_force(path);
  if (!in) return std::unexpected(in.error());
  std::vector<InForce> out;
  for (const auto& [id, r] : in->config.rules) {
    out.push_back(InForce{id, r.category, r.language, r.describes, r.remedy, r.weight, r.free, r.full, r.enabled,
                          r.params, origin_word(*in, id)});
  }
  return out;
}

std::expected<Moved, std::string> set_rule(const std::string& path, const std::string& rule, const std::string& field,
                                           const json& value, const std::optional<std::string>& why) {
  std::lock_guard guard(writing);
  // Other processes write the project file too: the edit is made to what is
  // there once they are done.
  fs::path file = fs::path(path) / "jeq.json";
  // held lives until return, so the lock covers both the read and the write.
  auto held = jeq_host::lock(file.string());
  if (!held) return std::unexpected(held.error());
  auto in = in_force(path);
  if (!in) return std::unexpected(in.error());
  // One override on any rule blocks the edit, even when a different rule is being changed.
  for (const auto& [id, origin] : in->config.origins) {
    if (origin == Origin::env) {
      return std::unexpected("'" + id +
                             "' is overridden by an environment variable, which beats the file. Unset it before "
                             "editing rules here.");
    }
  }
  auto text = value_text(field, value);
  if (!text) return std::unexpected(text.error());
  std::optional<std::string_view> reason;
  // reason only views the string in why, which outlives the call below.
  if (why) reason = *why;
  auto proposal = jeq_score::edit::propose_from(file.string(), in->document, in->config, rule, field, *text, reason);
  if (!proposal) return std::unexpected(proposal.error());
  // The editor's own format, written through the link-safe atomic write.
  auto written = config::put(file, jeq_score::json_text::write(proposal->document, 2) + "\n");
  if (!written) return std::unexpected(written.error());
  // The source is "project" even if the rules came from the global rules or the defaults, because
  // the edit has just been written to the project's jeq.json.
  return Moved{proposal->changes, proposal->tightens, "project"};
}

}  // namespace app_lib::rules
