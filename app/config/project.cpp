/*
 * Keeps one JSON record per project path and one document of global rules, both below the
 * configuration home. Reading goes from the path to a hashed file name, then to a parsed document
 * and project_from(); a failure at any of these steps yields the default record, not an error.
 * Writing goes back through to_json() and put(). The target file is chosen from the path inside
 * the record, so that field must be right before a save.
 */
#include "app/config/project.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "app/config/errors.hpp"
#include "app/config/home.hpp"
#include "app/config/put.hpp"
#include "app/config/store.hpp"
#include "app/os/digest/sha1.hpp"

namespace app_lib::config {
namespace {

constexpr std::array<std::string_view, 4> kKeys{"path", "only_changed", "rules_decided", "rules_tracked"};

}  // namespace

// Known keys must have the right type; others are carried in `other`, so loading and saving a
// record does not lose them. Repeated known keys are noticed when `doc` is given.
std::expected<Project, std::string> project_from(const json& value, const Document* doc) {
  if (!value.is_object()) return std::unexpected(std::string("project must be a JSON object"));
  Project p;
  for (const auto& [key, v] : value.items()) {
    bool known = std::find(kKeys.begin(), kKeys.end(), key) != kKeys.end();
    if (known && doc != nullptr && doc->has_duplicate("", key)) {
      return std::unexpected("project: duplicate key \"" + key + "\"");
    }
    if (key == "path") {
      if (!v.is_string()) return std::unexpected(std::string("project: \"path\" must be a text"));
      p.path = v.get<std::string>();
    } else if (known) {
      if (!v.is_boolean()) return std::unexpected("project: \"" + key + "\" must be true or false");
      bool b = v.get<bool>();
      if (key == "only_changed") p.only_changed = b;
      else if (key == "rules_decided") p.rules_decided = b;
      else p.rules_tracked = b;
    } else {
      p.other[key] = v;
    }
  }
  return p;
}

ordered_json to_json(const Project& p) {
  ordered_json out = ordered_json::object();
  out["path"] = p.path;
  out["only_changed"] = p.only_changed;
  out["rules_decided"] = p.rules_decided;
  out["rules_tracked"] = p.rules_tracked;
  for (const auto& [k, v] : p.other) out[k] = to_ordered(v);
  return out;
}

std::optional<std::filesystem::path> project_file(const std::string& path) {
  auto dir = home();
  if (!dir) return std::nullopt;
  // Sixteen hex digits are 64 bits of the hash. The path is not normalised, so "/r" and "/r/" have
  // separate records.
  return *dir / "projects" / (digest::sha1_hex(path).substr(0, 16) + ".json");
}

Project project(const std::string& path) {
  Project fallback{path, false, false, false, {}};
  auto file = project_file(path);
  if (!file) return fallback;
  auto text = read_text(*file);
  if (!text) return fallback;
  auto doc = parse_document(*text);
  if (!doc) return fallback;
  auto p = project_from(doc->value, &*doc);
  return p ? *p : fallback;
}

std::expected<void, std::string> save_project(const Project& project) {
  auto file = project_file(project.path);
  if (!file) return errors::no_home();
  return put(*file, pretty(to_json(project)));
}

std::expected<void, std::string> undecide(const std::string& path) {
  Project p = project(path);
  // A stored record may lack its path. Without this line, save_project() would then write to the
  // file named for "" and leave this one as it was.
  p.path = path;
  p.rules_decided = false;
  return save_project(p);
}

std::optional<json> global_rules() {
  auto doc = read_home_document("rules.json");
  if (!doc) return std::nullopt;
  return std::move(doc->value);
}

std::expected<void, std::string> save_global_rules(const json& value) {
  return put_home_file("rules.json", pretty(value));
}

}  // namespace app_lib::config
