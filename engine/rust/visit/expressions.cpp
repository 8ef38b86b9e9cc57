// Which expression-side override a node reaches.
#include "rust/visit/file_visitor.hpp"

namespace jeq_rust::visit {

using syntax::Node;
using syntax::Step;

std::optional<Step> FileVisitor::enter_expression(const Node& node) {
  const auto k = node.symbol();
  if (k == kind::call_expression) {
    if (const auto m = syntax::method_call(node)) return visit_expr_method_call(node, *m);
    return visit_expr_call(node);
  }
  if (k == kind::let_declaration) return visit_local(node);
  if (k == kind::match_expression) return visit_expr_match(node);
  if (k == kind::macro_invocation) {
    walk_macro(node);
    return Step::over;  // its tokens are only walked as walk_macro parsed them
  }
  return std::nullopt;
}

jeq_schema::Edge FileVisitor::with_role(jeq_schema::Edge edge) const {
  if (in_test()) return std::move(edge).attr("role", "test");
  return edge;
}

}  // namespace jeq_rust::visit
