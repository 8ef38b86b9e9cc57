#pragma once
// The node kinds of tree-sitter-rust that the extractor asks about, each
// named once here and resolved to the grammar's symbols at start, so that
// asking a node's kind compares numbers, and a name the grammar does not have
// is caught by a test rather than matching nothing.
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace jeq_rust::syntax {

// A node's kind as the grammar numbers it.
struct Symbol {
  std::uint16_t id = 0;
};

class Kind {
 public:
  // Every symbol the grammar names so (a name can stand for a named node and
  // a token, or for an alias of another rule).
  explicit Kind(std::string_view name);

  std::string_view name() const { return name_; }
  // The grammar has a node of this name.
  bool exists() const { return count_ > 0; }
  friend bool operator==(Symbol s, const Kind& k) {
    for (std::uint8_t i = 0; i < k.count_; ++i)
      if (k.ids_[i] == s.id) return true;
    return false;
  }

 private:
  std::string_view name_;
  std::array<std::uint16_t, 4> ids_{};
  std::uint8_t count_ = 0;
};

#define JEQ_RUST_KINDS(X) \
    X(abstract_type) X(array_type) X(associated_type) X(attribute) X(attribute_item) X(await_expression) \
    X(block) X(block_comment) X(boolean_literal) X(bounded_type) X(bracketed_type) X(call_expression) \
    X(captured_pattern) X(char_literal) X(const_item) X(crate) X(declaration_list) X(dynamic_type) \
    X(enum_item) X(enum_variant) X(expression_statement) X(extern_crate_declaration) X(field_declaration) \
    X(field_declaration_list) X(field_expression) X(field_identifier) X(float_literal) X(foreign_mod_item) \
    X(function_item) X(function_modifiers) X(function_signature_item) X(function_type) X(generic_function) \
    X(generic_type) X(higher_ranked_trait_bound) X(identifier) X(impl_item) X(inner_attribute_item) \
    X(integer_literal) X(label) X(let_declaration) X(lifetime) X(line_comment) X(macro_definition) \
    X(macro_invocation) X(match_arm) X(match_expression) X(metavariable) X(mod_item) X(mut_pattern) \
    X(mutable_specifier) X(negative_literal) X(never_type) X(ordered_field_declaration_list) X(parameter) \
    X(pointer_type) X(primitive_type) X(qualified_type) X(raw_string_literal) X(ref_pattern) \
    X(reference_expression) X(reference_type) X(removed_trait_bound) X(scoped_identifier) \
    X(scoped_type_identifier) X(scoped_use_list) X(self) X(source_file) X(static_item) X(string_literal) \
    X(struct_item) X(super) X(token_tree) X(trait_item) X(try_expression) X(tuple_type) X(type_arguments) \
    X(type_binding) X(type_identifier) X(type_item) X(type_parameter) X(union_item) X(unit_expression) \
    X(unit_type) X(unsafe_block) X(use_as_clause) X(use_declaration) X(use_list) X(use_wildcard) \
    X(visibility_modifier) X(where_clause) X(where_predicate)

namespace kind {
#define JEQ_RUST_KIND(name) inline const Kind name{#name};
JEQ_RUST_KINDS(JEQ_RUST_KIND)
#undef JEQ_RUST_KIND
}  // namespace kind

// Every kind above, for checking them against the grammar.
std::vector<const Kind*> all_kinds();

}  // namespace jeq_rust::syntax

namespace jeq_rust {
namespace kind = syntax::kind;
}  // namespace jeq_rust
