/*
 * Converts the metadata record to JSON and back. Two tables pair the enum values with their words
 * and serve both directions, so writing and reading agree on the spelling. Reading goes through
 * small lookups that answer null or empty for a missing or ill-typed value, which lets them be
 * nested without checks in between and keeps malformed input from raising a type error.
 */
#include "jeq_rust/manifest_json.hpp"

#include <array>
#include <utility>

namespace jeq_rust::manifest {

using nlohmann::json;

namespace {

constexpr std::array<std::pair<DependencyKind, std::string_view>, 3> dependency_kinds = {{
    {DependencyKind::normal, "normal"},
    {DependencyKind::dev, "dev"},
    {DependencyKind::build, "build"},
}};
constexpr std::array<std::pair<TargetKind, std::string_view>, 6> target_kinds = {{
    {TargetKind::lib, "lib"},
    {TargetKind::bin, "bin"},
    {TargetKind::test, "test"},
    {TargetKind::bench, "bench"},
    {TargetKind::example, "example"},
    {TargetKind::custom_build, "custom-build"},
}};

// Linear search of a table; a value outside it falls back to the word of the first entry, so the
// order of the rows matters here.
template <class Kind, std::size_t N>
std::string_view name_in(const std::array<std::pair<Kind, std::string_view>, N>& table, Kind kind) {
  for (const auto& [k, name] : table)
    if (k == kind) return name;
  return table[0].second;
}

// The reverse lookup, by exact spelling. An unknown word gives nullopt, and the caller decides:
// targets drop it, dependencies take normal.
template <class Kind, std::size_t N>
std::optional<Kind> kind_in(const std::array<std::pair<Kind, std::string_view>, N>& table, std::string_view name) {
  for (const auto& [k, n] : table)
    if (n == name) return k;
  return std::nullopt;
}

// The pointer leads into v and is valid only as long as v is. A value that is no object has no
// keys, so it gives null rather than an exception.
const json* key(const json& v, std::string_view k) {
  if (!v.is_object()) return nullptr;
  const auto it = v.find(k);
  return it == v.end() ? nullptr : &*it;
}

const std::string* text(const json* v) { return v && v->is_string() ? v->get_ptr<const std::string*>() : nullptr; }

// The fallback is static because a reference is returned; a local array would be gone before the
// caller's loop began.
const json& array_or_empty(const json* v) {
  static const json empty = json::array();
  return v && v->is_array() ? *v : empty;
}

std::string text_or_empty(const json* v) {
  const auto* t = text(v);
  return t ? *t : std::string();
}

Target target_from(const json& value, const std::optional<std::string>& package) {
  Target t;
  for (const json& k : array_or_empty(key(value, "kind")))
    if (k.is_string())
      if (const auto kind = kind_in(target_kinds, k.get_ref<const std::string&>())) t.kinds.push_back(*kind);
  // An empty text name is still a name and is kept. The package's name steps in when the key is
  // missing or holds something other than text.
  if (const auto* name = text(key(value, "name")))
    t.name = *name;
  else if (package)
    t.name = *package;
  if (const auto* src = text(key(value, "src_path"))) t.src_path = *src;
  return t;
}

Package package_from(const json& value) {
  Package p;
  // Set before the targets are read below, which borrow this name when they have none.
  if (const auto* name = text(key(value, "name"))) p.name = *name;
  p.manifest_path = text_or_empty(key(value, "manifest_path"));
  p.version = text_or_empty(key(value, "version"));
  for (const json& dep : array_or_empty(key(value, "dependencies"))) {
    const auto* name = text(key(dep, "name"));
    if (!name) continue;
    const auto* kind = text(key(dep, "kind"));
    p.dependencies.push_back({*name, kind ? kind_in(dependency_kinds, *kind).value_or(DependencyKind::normal)
                                          : DependencyKind::normal});
  }
  for (const json& target : array_or_empty(key(value, "targets"))) p.targets.push_back(target_from(target, p.name));
  return p;
}

}  // namespace

std::string_view name_of(DependencyKind kind) { return name_in(dependency_kinds, kind); }
std::string_view name_of(TargetKind kind) { return name_in(target_kinds, kind); }

json to_json(const Metadata& metadata) {
  json packages = json::array();
  for (const Package& p : metadata.packages) {
    json dependencies = json::array();
    for (const Dependency& d : p.dependencies) dependencies.push_back(json{{"kind", std::string(name_of(d.kind))}, {"name", d.name}});
    json targets = json::array();
    for (const Target& t : p.targets) {
      json kinds = json::array();
      for (const TargetKind k : t.kinds) kinds.push_back(std::string(name_of(k)));
      json target{{"kind", std::move(kinds)}, {"name", t.name}};
      // An absent path leaves the key out instead of writing null; the package name further down
      // is treated the same way. Reading then finds it absent again.
      if (t.src_path) target["src_path"] = *t.src_path;
      targets.push_back(std::move(target));
    }
    json package{{"dependencies", std::move(dependencies)},
                 {"manifest_path", p.manifest_path},
                 {"targets", std::move(targets)},
                 {"version", p.version}};
    if (p.name) package["name"] = *p.name;
    packages.push_back(std::move(package));
  }
  json lock = json::object();
  for (const auto& [name, version] : metadata.lock) lock[name] = version;
  // The default nlohmann object type sorts its keys, so the order of insertion above does not show
  // in the output.
  return json{{"lock", std::move(lock)}, {"packages", std::move(packages)}};
}

Metadata from_json(const json& value) {
  Metadata m;
  // An ill-typed version loses just its own entry; a lock that is no object leaves the map empty.
  if (const json* lock = key(value, "lock"); lock && lock->is_object())
    for (const auto& entry : lock->items())
      if (entry.value().is_string()) m.lock.emplace(entry.key(), entry.value().get<std::string>());
  for (const json& p : array_or_empty(key(value, "packages"))) m.packages.push_back(package_from(p));
  return m;
}

}  // namespace jeq_rust::manifest
