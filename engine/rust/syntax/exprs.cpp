/*
 * Reduces expression nodes to simpler shapes: a path to its names, a call to its receiver and
 * method, an argument list or block to the children that count. Paths are flattened by recursion
 * in append_segments, while the other functions look only at a node and its near children. A shape
 * that does not fit gives nullopt, or an empty list from the two list functions.
 */
#include "rust/syntax/exprs.hpp"

namespace jeq_rust::syntax {
namespace {

// Recurses into the left part before adding its own name, which yields source order. On false, out
// may already hold some segments, so the caller must discard it.
bool append_segments(const Node& n, std::vector<std::string_view>& out) {
  const auto k = n.symbol();
  if (k == kind::identifier || k == kind::type_identifier || k == kind::primitive_type || k == kind::self || k == kind::super ||
      k == kind::crate || k == kind::metavariable) {
    out.push_back(n.text());
    return true;
  }
  if (k == kind::scoped_identifier || k == kind::scoped_type_identifier) {
    const Node path = n.field("path");
    // A missing path is no failure: `::a` has none and gives just a.
    if (path && !append_segments(path, out)) return false;
    const Node name = n.field("name");
    if (!name) return false;
    out.push_back(name.text());
    return true;
  }
  if (k == kind::bracketed_type) {
    // `<T as Tr>` contributes the trait's path, `<T>` nothing.
    const Node inner = n.named_count() ? n.named_child(0) : Node{};
    // For `<T as a::Tr>::make` the alias adds a and Tr, and the enclosing scoped node then adds
    // make.
    if (inner.is(kind::qualified_type)) return append_segments(inner.field("alias"), out);
    return true;
  }
  if (k == kind::generic_type) return append_segments(n.field("type"), out);
  if (k == kind::generic_function) return append_segments(n.field("function"), out);
  return false;
}

}  // namespace

std::optional<std::vector<std::string_view>> path_segments(const Node& path) {
  std::vector<std::string_view> out;
  if (path.null() || !append_segments(path, out)) return std::nullopt;
  return out;
}

std::optional<MethodCall> method_call(const Node& call) {
  if (!call.is(kind::call_expression)) return std::nullopt;
  Node f = call.field("function");
  // `x.m::<T>()` wraps the field_expression in a generic_function, so one layer is taken off
  // first.
  if (f.is(kind::generic_function)) f = f.field("function");
  if (!f.is(kind::field_expression)) return std::nullopt;
  const Node name = f.field("field");
  if (!name.is(kind::field_identifier)) return std::nullopt;  // `x.0()` calls a tuple field
  return MethodCall{f.field("value"), name.text()};
}

std::vector<Node> call_arguments(const Node& call) {
  std::vector<Node> out;
  const Node args = call.field("arguments");
  if (!args) return out;
  // Error and missing nodes are dropped too, so in damaged code the list can be shorter than what
  // was written.
  for (const Node& c : args.named_children())
    if (!c.is(kind::attribute_item) && !c.is_comment() && !c.is_error() && !c.is_missing()) out.push_back(c);
  return out;
}

std::vector<Node> block_statements(const Node& block) {
  std::vector<Node> out;
  for (const Node& c : block.named_children())
    if (!c.is(kind::attribute_item) && !c.is(kind::inner_attribute_item) && !c.is_comment() && !c.is(kind::label) &&
        !c.is_error() && !c.is_missing())
      out.push_back(c);
  return out;
}

}  // namespace jeq_rust::syntax
