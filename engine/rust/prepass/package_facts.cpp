#include "rust/prepass/package_facts.hpp"

#include "rust/prepass/collector.hpp"
#include "rust/prepass/propagate.hpp"
#include "rust/syntax/walk.hpp"

namespace jeq_rust::prepass {

PackageFacts PackageFacts::gather(const std::vector<const ParsedFile*>& files) {
  PackageFacts facts;
  for (const ParsedFile* file : files) {
    AliasMap aliases, imports;
    Collector collector(facts, aliases, &imports);
    syntax::walk(file->tree.root(), collector);
    facts.aliases.insert_or_assign(file->path, std::move(aliases));
    if (!imports.empty()) facts.imports.insert_or_assign(file->path, std::move(imports));
  }
  return facts;
}

void PackageFacts::resolve() { propagate_env(calls, reads_env, truncated); }

AliasMap PackageFacts::aliases_for(std::string_view path) const {
  const auto it = aliases.find(std::string(path));
  return it == aliases.end() ? AliasMap{} : it->second;
}

}  // namespace jeq_rust::prepass
