#include "rust/visit/type_text.hpp"

#include <array>
#include <algorithm>

#include "rust/syntax/tokens.hpp"

namespace jeq_rust::visit {

using syntax::Node;

bool is_type(const Node& node) {
  static constexpr std::array<std::string_view, 16> kinds = {
      "abstract_type",  "array_type",       "bounded_type", "dynamic_type",   "function_type",
      "generic_type",   "macro_invocation", "metavariable", "never_type",     "pointer_type",
      "primitive_type", "reference_type",   "scoped_type_identifier",         "tuple_type",
      "type_identifier", "unit_type",
  };
  const auto k = node.kind();
  return std::ranges::find(kinds, k) != kinds.end();
}

std::string type_text(const Node& ty) { return syntax::print_tokens(ty, syntax::Spacing::compact); }

bool is_parenthesised(const Node& ty) {
  return ty.is("tuple_type") && ty.named_count() >= 1 && !ty.has_token(",");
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
    if (ty.is("reference_type")) {
      ty = ty.field("type");
    } else if (is_parenthesised(ty)) {
      const Node inner = parenthesised_inner(ty);
      if (inner.null()) return ty;
      ty = inner;
    } else {
      return ty;
    }
  }
}

std::optional<std::string_view> last_segment(const Node& ty) {
  const auto k = ty.kind();
  if (k == "type_identifier") {
    if (ty.text() == "_") return std::nullopt;  // an inferred type, not a path
    return ty.text();
  }
  if (k == "primitive_type") return ty.text();
  if (k == "scoped_type_identifier") return ty.field("name").text();
  if (k == "generic_type") return last_segment(ty.field("type"));
  if (k == "function_type") {
    // `Fn(A) -> B` is a path with parenthesised arguments; `fn(A)` is a pointer.
    const Node trait = ty.field("trait");
    if (trait.null()) return std::nullopt;
    return last_segment(trait);
  }
  if (k == "identifier" || k == "scoped_identifier") {
    if (k == "identifier") return ty.text();
    return ty.field("name").text();
  }
  return std::nullopt;
}

std::optional<std::string_view> base_name(const Node& ty) { return last_segment(strip_layers(ty)); }

}  // namespace jeq_rust::visit
