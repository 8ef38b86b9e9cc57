// `let` statements: what a name is bound to, and call results thrown away with `let _ =`.
#include "rust/syntax/attrs.hpp"
#include "rust/visit/file_visitor.hpp"

namespace jeq_rust::visit {

using jeq_schema::Edge;
using jeq_schema::EdgeKind;
using jeq_schema::Id;
using jeq_schema::NodeKind;
using syntax::Node;
using syntax::Step;

namespace {

// The identifier of `x`, `mut x`, `ref x`, `ref mut x` and `x @ pattern`.
Node bound_identifier(const Node& pattern) {
  if (pattern.is(kind::identifier)) return pattern;
  if (pattern.is(kind::ref_pattern) || pattern.is(kind::captured_pattern)) {
    for (const Node& c : pattern.named_children())
      if (c.is(kind::identifier)) return c;
  }
  return {};
}

}  // namespace

Step FileVisitor::visit_local(const Node& let) {
  const Node pattern = let.field("pattern");
  const Node value = let.field("value");
  if (!pattern || !value || let.field("type")) return Step::into;  // a typed `let` binds nothing
  if (const Node name = bound_identifier(pattern)) {
    if (auto b = binding_of(value, self_type())) push_frame({.node = let, .binds = std::pair{std::string(name.text()), std::move(*b)}});
  } else if (pattern.text() == "_") {
    if (const auto n = called_name(value)) {
      const Id target = Id::external(*n);
      out.node(jeq_schema::Node(target, NodeKind::External).attr("name", *n));
      out.edge(with_role(Edge(EdgeKind::Discards, parent(), target).evidence(evidence(syntax::item_span(let)))));
    }
  }
  return Step::into;
}

}  // namespace jeq_rust::visit
