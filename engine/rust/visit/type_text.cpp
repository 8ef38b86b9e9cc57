/*
 * Recognises type nodes, prints them as compact text and reduces a type to the one name it goes
 * by. base_name peels references and parentheses with strip_layers, then last_segment recurses
 * through generic and `Fn(..)` forms until it meets an identifier. A form without a path name ends
 * as nullopt, not as an empty string.
 */
#include "rust/visit/type_text.hpp"

#include <array>
#include <algorithm>

#include "rust/syntax/tokens.hpp"

namespace jeq_rust::visit {

using syntax::Node;

bool is_type(const Node& node) {
  // Addresses are stored, so each Kind is read at the comparison, not copied when the table is
  // built.
  static const std::array<const syntax::Kind*, 16> kinds = {
      &kind::abstract_type,  &kind::array_type,       &kind::bounded_type, &kind::dynamic_type,
      &kind::function_type,  &kind::generic_type,     &kind::macro_invocation, &kind::metavariable,
      &kind::never_type,     &kind::pointer_type,     &kind::primitive_type, &kind::reference_type,
      &kind::scoped_type_identifier, &kind::tuple_type, &kind::type_identifier, &kind::unit_type,
  };
  const auto k = node.symbol();
  return std::ranges::any_of(kinds, [k](const syntax::Kind* t) { return k == *t; });
}

std::string type_text(const Node& ty) { return syntax::print_tokens(ty, syntax::Spacing::compact); }

bool is_parenthesised(const Node& ty) {
  // The comma keeps `(T,)` a real tuple, and the count rules out a node with nothing inside.
  return ty.is(kind::tuple_type) && ty.named_count() >= 1 && !ty.has_token(",");
}

namespace {

// The one type inside `(T)`; comments may sit beside it.
Node parenthesised_inner(const Node& ty) {
  for (const Node& c : ty.named_children())
    if (is_type(c)) return c;
  return {};
}

}  // namespace

Node strip_layers(Node ty) {
  for (;;) {
    if (ty.is(kind::reference_type)) {
      ty = ty.field("type");
    } else if (is_parenthesised(ty)) {
      const Node inner = parenthesised_inner(ty);
      // With no type inside, stopping here hands the caller the parentheses rather than a null
      // node.
      if (inner.null()) return ty;
      ty = inner;
    } else {
      return ty;
    }
  }
}

std::optional<std::string_view> last_segment(const Node& ty) {
  const auto k = ty.symbol();
  if (k == kind::type_identifier) {
    if (ty.text() == "_") return std::nullopt;  // an inferred type, not a path
    return ty.text();
  }
  if (k == kind::primitive_type) return ty.text();
  if (k == kind::scoped_type_identifier) return ty.field("name").text();
  // `a::B<u8>::C<u16>` recurses into its path and gives `C`; the arguments play no part.
  if (k == kind::generic_type) return last_segment(ty.field("type"));
  if (k == kind::function_type) {
    // `Fn(A) -> B` is a path with parenthesised arguments; `fn(A)` is a pointer.
    const Node trait = ty.field("trait");
    if (trait.null()) return std::nullopt;
    return last_segment(trait);
  }
  if (k == kind::identifier || k == kind::scoped_identifier) {
    if (k == kind::identifier) return ty.text();
    return ty.field("name").text();
  }
  return std::nullopt;
}

std::optional<std::string_view> base_name(const Node& ty) { return last_segment(strip_layers(ty)); }

}  // namespace jeq_rust::visit
