/*
 * Resolves each kind name to the grammar's symbol ids, keeping the first four matches at most;
 * without a match count_ stays 0 and exists() is false.
 */
#include "rust/syntax/kinds.hpp"

#include "rust/syntax/language.hpp"

namespace jeq_rust::syntax {

Kind::Kind(std::string_view name) : name_(name) {
  const auto& names = grammar_symbol_names();
  for (std::size_t s = 0; s < names.size() && count_ < ids_.size(); ++s)
    if (names[s] == name) ids_[count_++] = static_cast<std::uint16_t>(s);
}

std::vector<const Kind*> all_kinds() {
#define JEQ_RUST_KIND(name) &kind::name,
  return {JEQ_RUST_KINDS(JEQ_RUST_KIND)};
#undef JEQ_RUST_KIND
}

}  // namespace jeq_rust::syntax
