#include "rust/prepass/package_facts.hpp"

namespace jeq_rust::prepass {

PackageFacts PackageFacts::gather(const std::vector<const ParsedFile*>&) { return {}; }

void PackageFacts::resolve() {}

AliasMap PackageFacts::aliases_for(std::string_view path) const {
  const auto it = aliases.find(std::string(path));
  return it == aliases.end() ? AliasMap{} : it->second;
}

}  // namespace jeq_rust::prepass
