// Lint silencing by `allow` and `expect`, and catch-all match arms.
#include "rust/syntax/attrs.hpp"
#include "rust/visit/arms.hpp"
#include "rust/visit/file_visitor.hpp"
#include "rust/visit/silencing.hpp"

namespace jeq_rust::visit {

using jeq_schema::Edge;
using jeq_schema::EdgeKind;
using jeq_schema::Id;
using syntax::Node;
using syntax::Step;

// Writes one edge per lint name, all with the attribute's span as evidence, so `allow(a, b)` gives
// two. An attribute that silences nothing is skipped before the capability is declared.
void FileVisitor::record_silencing(const Id& from, const std::vector<Node>& attributes, std::string_view scope) {
  const Id lint = Id::capability("lint");
  for (const Node& attr : attributes) {
    const auto s = silencing_of(attr);
    if (!s) continue;
    const jeq_schema::Evidence ev = evidence(attr.span());
    declare_capability(out, lint);
    // Silencing is about the code it covers, test code or not: no "role".
    for (const auto& name : s->lints) {
      Edge edge = Edge(EdgeKind::Silences, from, lint)
                      .attr("lint", name)
                      .attr("scope", scope)
                      .attr("breadth", breadth_of(name))
                      .attr("form", s->form)
                      .evidence(ev);
      // Set only when true: a missing attribute means undocumented.
      if (s->documented) edge = std::move(edge).attr("documented", true);
      out.edge(std::move(edge));
    }
  }
}

Step FileVisitor::visit_expr_match(const Node& match) {
  const auto arm = default_arm(match);
  if (!arm) return Step::into;
  const Node p = match.parent();
  // For a `match` used as a statement, attributes stand before the statement node, so the span
  // starts from there. A `match` deeper in an expression, such as `f(match ..)`, starts at itself.
  const Node first = p.is(kind::expression_statement) && p.named_count() && p.named_child(0) == match ? p : match;
  // Ends with the `match`, leaving out a semicolon after it.
  const syntax::Span span{syntax::item_span(first).start, match.end()};
  const Id dispatch = Id::capability("dispatch");
  Edge edge = Edge(EdgeKind::DefaultArm, parent(), dispatch)
                  .attr("arms", arm->arms)
                  .attr("empty", does_nothing(arm->arm.field("value")))
                  .evidence(evidence(span));
  // Declared before the edge that points to it is written.
  declare_capability(out, dispatch);
  out.edge(with_role(std::move(edge)));
  return Step::into;
}

}  // namespace jeq_rust::visit
