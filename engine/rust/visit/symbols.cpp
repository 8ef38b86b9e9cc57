// Symbol ids, symbol nodes and their contains edges.
#include <algorithm>
#include <string>

#include "rust/visit/file_visitor.hpp"
#include "rust/visit/fingerprint.hpp"

namespace jeq_rust::visit {

using jeq_schema::Edge;
using jeq_schema::EdgeKind;
using jeq_schema::Id;
using jeq_schema::NodeKind;

// Lines and columns go in as two separate pairs, each from start to end.
jeq_schema::Evidence FileVisitor::evidence(const syntax::Span& span) const {
  return jeq_schema::Evidence::spanning(evidence_file, {span.start.line, span.end.line}, {span.start.col, span.end.col});
}

// Package, module path, impl self types and traits, then the name: enclosing
// functions never take part.
Id FileVisitor::symbol_id(std::string_view name) const {
  // Package `pkg:foo`, no module prefix, module `m`, type `T` and name `new` give
  // `foo::m::T::new`.
  std::string_view package_name = package.text();
  while (package_name.starts_with("pkg:")) package_name.remove_prefix(4);
  std::string id(package_name);
  const auto add = [&id](std::string_view piece) {
    id += "::";
    id += piece;
  };
  if (!module_prefix.empty()) add(module_prefix);
  for (const auto& m : modules) add(m);
  for (const auto& t : types) add(t);
  add(name);
  return Id::symbol(id);
}

Id FileVisitor::emit_symbol_with(std::string_view name, std::string_view kind, const syntax::Span& span,
                                 const syntax::Node& body) {
  Id id = symbol_id(name);
  // Both end lines count, so 10 to 12 is 3 lines. The test keeps the unsigned subtraction from
  // wrapping when the end lies before the start; such a span counts as 1.
  const std::uint32_t lines = span.end.line >= span.start.line ? span.end.line - span.start.line + 1 : 1;
  auto node = jeq_schema::Node(id, NodeKind::Symbol).attr("name", name).attr("lang:kind", kind).attr("lines", lines);
  // Test symbols get the role and no fingerprint, even when they have a body.
  if (in_test()) {
    node = std::move(node).attr("role", "test");
  } else if (!body.null()) {
    // Bodies under the size limit have no fingerprint, so the attribute is left out.
    if (auto fp = body_fingerprint(body)) node = std::move(node).attr("body", *fp);
  }
  out.node(std::move(node));
  out.edge(Edge(EdgeKind::Contains, parent(), id).evidence(evidence(span)));
  return id;
}

}  // namespace jeq_rust::visit
