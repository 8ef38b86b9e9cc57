#include "rust/prepass/package_facts.hpp"

#include "rust/prepass/collector.hpp"
#include "rust/prepass/propagate.hpp"
#include "rust/syntax/walk.hpp"

namespace jeq_rust::prepass {

namespace {

template <class Map>
void replace_each(Map& into, Map&& from) {
  for (auto& [key, value] : from) into.insert_or_assign(key, std::move(value));
}

template <class Set>
void add_each(Set& into, Set&& from) {
  for (auto& v : from) into.insert(std::move(v));
}

void append_each(std::unordered_map<std::string, std::vector<std::string>>& into,
                 std::unordered_map<std::string, std::vector<std::string>>&& from) {
  for (auto& [key, list] : from) {
    auto& to = into[key];
    if (to.empty()) {
      to = std::move(list);
      continue;
    }
    for (auto& v : list) to.push_back(std::move(v));
  }
}

}  // namespace

PackageFacts PackageFacts::gather(const std::vector<const ParsedFile*>& files, const extract::Parallel& parallel) {
  // What the collector records of one file depends on that file alone, and a
  // later file's entry replaces or follows an earlier one's: each file is
  // walked on its own, and joining the parts in file order gives what one
  // walk over all files in turn would.
  std::vector<PackageFacts> parts(files.size());
  parallel.run(files.size(), [&](std::size_t i, std::size_t) {
    PackageFacts& part = parts[i];
    AliasMap aliases, imports;
    Collector collector(part, aliases, &imports);
    syntax::walk(files[i]->tree.root(), collector);
    part.aliases.emplace(files[i]->path, std::move(aliases));
    if (!imports.empty()) part.imports.emplace(files[i]->path, std::move(imports));
  });
  PackageFacts facts;
  for (PackageFacts& part : parts) {
    replace_each(facts.aliases, std::move(part.aliases));
    replace_each(facts.imports, std::move(part.imports));
    replace_each(facts.constants, std::move(part.constants));
    replace_each(facts.literal_fns, std::move(part.literal_fns));
    append_each(facts.calls, std::move(part.calls));
    append_each(facts.reads_env, std::move(part.reads_env));
    add_each(facts.defined, std::move(part.defined));
    add_each(facts.types, std::move(part.types));
    add_each(facts.string_error_aliases, std::move(part.string_error_aliases));
    part = PackageFacts();
  }
  return facts;
}

void PackageFacts::resolve() { propagate_env(calls, reads_env, truncated); }

AliasMap PackageFacts::aliases_for(std::string_view path) const {
  const auto it = aliases.find(std::string(path));
  return it == aliases.end() ? AliasMap{} : it->second;
}

}  // namespace jeq_rust::prepass
