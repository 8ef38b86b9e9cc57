// Parameter and return types of functions and methods.
#include "rust/syntax/attrs.hpp"
#include "rust/visit/file_visitor.hpp"
#include "rust/visit/type_text.hpp"

namespace jeq_rust::visit {

using jeq_schema::Edge;
using jeq_schema::EdgeKind;
using jeq_schema::Id;
using syntax::Node;

namespace {

// The bound name of an identifier pattern (`x`, `mut x`, `ref x`, `x @ p`);
// "_" for any other pattern.
std::string_view pattern_name(const Node& pattern) {
  const auto k = pattern.kind();
  if (k == "identifier") return pattern.text();
  if (k == "mut_pattern" || k == "ref_pattern" || k == "captured_pattern") {
    for (const Node& c : pattern.named_children()) {
      if (c.is("mutable_specifier") || c.is_comment()) continue;
      return pattern_name(c);
    }
  }
  return "_";
}

}  // namespace

void FileVisitor::emit_signature(const Id& symbol, const Node& fn) {
  const Node params = fn.field("parameters");
  std::size_t position = 0;  // counts every input, the receiver included
  if (!params.null()) {
    for (const Node& p : params.named_children()) {
      if (p.is("attribute_item") || p.is_comment()) continue;
      const std::size_t at = position++;
      if (!p.is("parameter")) continue;  // self_parameter and the rest
      const Node pattern = p.field("pattern");
      if (pattern.is("self")) continue;  // `self: Box<Self>` is a receiver too
      const Node ty = p.field("type");
      if (ty.null()) continue;
      const Id to = type_node(ty);
      out.edge(Edge(EdgeKind::Param, symbol, to)
                         .attr("name", pattern_name(pattern))
                         .attr("position", at)
                         .evidence(evidence(syntax::item_span(p))));
    }
  }
  if (const Node ret = fn.field("return_type"); !ret.null()) {
    const Id to = type_node(ret);
    out.edge(Edge(EdgeKind::Returns, symbol, to).evidence(evidence(ret.span())));
  }
}

}  // namespace jeq_rust::visit
