// Which expression-side override a node reaches.
#include "rust/visit/file_visitor.hpp"

namespace jeq_rust::visit {

using syntax::Node;
using syntax::Step;

namespace {

// Macros among items (a module, impl, trait or extern body) are not looked into.
bool in_item_position(const Node& invocation) {
  Node p = invocation.parent();
  if (p.is("expression_statement")) p = p.parent();  // `m!();`
  return p.is("source_file") || p.is("declaration_list");
}

// A macro standing for a type: `-> m!()`, `Vec<m!()>`, `let x: m!()`.
bool in_type_position(const Node& invocation) {
  const Node p = invocation.parent();
  if (!p) return false;
  const auto k = p.kind();
  if (k == "type_arguments" || k == "reference_type" || k == "pointer_type" || k == "array_type" ||
      k == "tuple_type" || k == "bounded_type" || k == "type_binding")
    return true;
  for (std::uint32_t i = 0, n = p.child_count(); i < n; ++i) {
    if (!(p.child(i) == invocation)) continue;
    const char* field = ts_node_field_name_for_child(p.raw(), i);
    const std::string_view f = field ? field : "";
    return f == "type" || f == "return_type" || (k == "array_type" && f == "element");
  }
  return false;
}

}  // namespace

std::optional<Step> FileVisitor::enter_expression(const Node& node) {
  const auto k = node.kind();
  if (k == "call_expression") {
    if (const auto m = syntax::method_call(node)) return visit_expr_method_call(node, *m);
    return visit_expr_call(node);
  }
  if (k == "let_declaration") return visit_local(node);
  if (k == "match_expression") return visit_expr_match(node);
  if (k == "macro_invocation") {
    if (!in_item_position(node) && !in_type_position(node)) walk_macro(node);
    return Step::over;  // its tokens are only walked as walk_macro parsed them
  }
  return std::nullopt;
}

jeq_schema::Edge FileVisitor::with_role(jeq_schema::Edge edge) const {
  if (in_test()) return std::move(edge).attr("role", "test");
  return edge;
}

}  // namespace jeq_rust::visit
