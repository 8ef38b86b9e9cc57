/*
 * Builds package facts from per-file parts, joins them, and compares two results. part_of() runs a
 * Collector over one file; gather() does so for many files and joins by move, while joined() joins
 * by copy, so its parts can be used again. resolve() belongs after the join, since a caller and
 * its callee may stand in different files. changed_names() and same_for_file() split the
 * comparison: names across files in the one, the two maps kept by path in the other.
 */
#include "rust/prepass/package_facts.hpp"

#include <type_traits>
#include <utility>

#include "rust/prepass/collector.hpp"
#include "rust/prepass/propagate.hpp"
#include "rust/syntax/walk.hpp"

namespace jeq_rust::prepass {

namespace {

// The value moved out when its container came as an rvalue, else copied.
template <class From, class T>
decltype(auto) pass(T& value) {
  // From is an lvalue reference when joined() passes `*part`, which copies, and a plain type when
  // gather() passes a moved part.
  if constexpr (std::is_lvalue_reference_v<From>)
    return static_cast<const T&>(value);
  else
    return std::move(value);
}

template <class Map, class From>
void replace_each(Map& into, From&& from) {
  for (auto&& [key, value] : from) into.insert_or_assign(key, pass<From>(value));
}

template <class Set, class From>
void add_each(Set& into, From&& from) {
  // Elements of a set are const, so each string is copied even from a moved part.
  for (auto&& v : from) into.insert(pass<From>(v));
}

template <class From>
void append_each(std::unordered_map<std::string, std::vector<std::string>>& into, From&& from) {
  for (auto&& [key, list] : from) {
    auto& to = into[key];
    // {"HOME", "RAW"} followed by {"OTHER"} gives all three in that order; repeats are kept.
    if (to.empty()) {
      to = pass<From>(list);
      continue;
    }
    for (auto&& v : list) to.push_back(pass<From>(v));
  }
}

// A later part's entry replaces or follows an earlier one's; a moved part
// gives its strings up.
template <class Part>
void join_part(PackageFacts& facts, Part&& part) {
  // part is forwarded on each line, but each takes a different member, so none is read after its
  // move. truncated is not joined, so the parts have to be joined before resolve() fills it.
  replace_each(facts.aliases, std::forward<Part>(part).aliases);
  replace_each(facts.imports, std::forward<Part>(part).imports);
  replace_each(facts.constants, std::forward<Part>(part).constants);
  replace_each(facts.literal_fns, std::forward<Part>(part).literal_fns);
  append_each(facts.calls, std::forward<Part>(part).calls);
  append_each(facts.reads_env, std::forward<Part>(part).reads_env);
  add_each(facts.defined, std::forward<Part>(part).defined);
  add_each(facts.types, std::forward<Part>(part).types);
  add_each(facts.string_error_aliases, std::forward<Part>(part).string_error_aliases);
}

template <class Map>
void changed_keys(const Map& before, const Map& after, std::vector<std::string_view>& out) {
  // From {A: 1, B: 2} to {B: 3, C: 4} this loop gives A and B, the next one C. The views point
  // into the keys of both maps, which must outlive out.
  for (const auto& [key, value] : before)
    if (const auto it = after.find(key); it == after.end() || !(it->second == value)) out.push_back(key);
  for (const auto& [key, value] : after)
    if (!before.contains(key)) out.push_back(key);
}

template <class Set>
void changed_members(const Set& before, const Set& after, std::vector<std::string_view>& out) {
  for (const auto& key : before)
    if (!after.contains(key)) out.push_back(key);
  for (const auto& key : after)
    if (!before.contains(key)) out.push_back(key);
}

}  // namespace

PackageFacts PackageFacts::part_of(const ParsedFile& file) {
  PackageFacts part;
  AliasMap aliases, imports;
  Collector collector(part, aliases, &imports, &file.macros);
  syntax::walk(file.tree.root(), collector);
  // The alias map is filed even when empty, the import map only when it holds something. Both are
  // moved once the walk is over, as the collector writes to them until then.
  part.aliases.emplace(file.path, std::move(aliases));
  if (!imports.empty()) part.imports.emplace(file.path, std::move(imports));
  return part;
}

PackageFacts PackageFacts::gather(const std::vector<const ParsedFile*>& files, const extract::Parallel& parallel) {
  // What the collector records of one file depends on that file alone, and a
  // later file's entry replaces or follows an earlier one's: each file is
  // walked on its own, and joining the parts in file order gives what one
  // walk over all files in turn would.
  std::vector<PackageFacts> parts(files.size());
  parallel.run(files.size(), [&](std::size_t i, std::size_t) { parts[i] = part_of(*files[i]); });
  PackageFacts facts;
  for (PackageFacts& part : parts) {
    join_part(facts, std::move(part));
    // Frees what the join copied rather than took, so that the parts do not all stay in memory
    // until the end.
    part = PackageFacts();
  }
  return facts;
}

PackageFacts PackageFacts::joined(const std::vector<const PackageFacts*>& parts) {
  PackageFacts facts;
  for (const PackageFacts* part : parts) join_part(facts, *part);
  return facts;
}

std::vector<std::string_view> PackageFacts::changed_names(const PackageFacts& before, const PackageFacts& after) {
  // calls is left out: a changed call counts through reads_env once both sides are resolved. A
  // name can come up more than once, as when a new function is also a literal one.
  std::vector<std::string_view> out;
  changed_keys(before.constants, after.constants, out);
  changed_keys(before.literal_fns, after.literal_fns, out);
  changed_keys(before.reads_env, after.reads_env, out);
  changed_members(before.truncated, after.truncated, out);
  changed_members(before.defined, after.defined, out);
  changed_members(before.types, after.types, out);
  changed_members(before.string_error_aliases, after.string_error_aliases, out);
  return out;
}

void PackageFacts::resolve() { propagate_env(calls, reads_env, truncated); }

AliasMap PackageFacts::aliases_for(std::string_view path) const {
  const auto it = aliases.find(std::string(path));
  return it == aliases.end() ? AliasMap{} : it->second;
}

bool PackageFacts::same_for_file(const PackageFacts& before, const PackageFacts& after, const std::string& path) {
  const auto same = [&path](const std::unordered_map<std::string, AliasMap>& a,
                            const std::unordered_map<std::string, AliasMap>& b) {
    const auto x = a.find(path), y = b.find(path);
    // Absent on both sides is the same; absent on one side is a change, even if the other map is
    // empty.
    if (x == a.end() || y == b.end()) return (x == a.end()) == (y == b.end());
    return x->second == y->second;
  };
  return same(before.aliases, after.aliases) && same(before.imports, after.imports);
}

}  // namespace jeq_rust::prepass
