// Type nodes and the type-argument graph.
#include "rust/visit/file_visitor.hpp"
#include "rust/visit/type_text.hpp"

namespace jeq_rust::visit {

using jeq_schema::Edge;
using jeq_schema::EdgeKind;
using jeq_schema::Id;
using jeq_schema::NodeKind;
using syntax::Node;

namespace {

// Writes the argument types of `ty` and their edges from `from`. A reference
// or `(T)` writes no node of its own for T: T's arguments hang off `from`.
void type_args(FileVisitor& v, const Id& from, const Node& outer) {
  const Node ty = strip_layers(outer);
  const auto arg = [&](const Node& t, std::size_t position) {
    const Id to = v.type_node(t);
    FileVisitor::type_arg_edge(v.out, from, to, position);
  };
  if (ty.is(kind::array_type)) {
    if (const Node element = ty.field("element"); !element.null()) arg(element, 0);
  } else if (ty.is(kind::tuple_type)) {
    std::size_t i = 0;
    for (const Node& c : ty.named_children())
      if (is_type(c)) arg(c, i++);
  } else if (ty.is(kind::generic_type)) {
    // Only angle-bracketed arguments of the last segment; lifetimes, consts
    // and `Item = T` bindings are neither written nor counted.
    const Node args = ty.field("type_arguments");
    if (args.null()) return;
    std::size_t i = 0;
    for (const Node& c : args.named_children())
      if (is_type(c)) arg(c, i++);
  }
}

}  // namespace

Id FileVisitor::type_node(const Node& ty) {
  const std::string text = type_text(ty);
  Id id = Id::type_ref(text);
  auto node = jeq_schema::Node(id, NodeKind::Type).attr("text", text);
  if (const auto base = base_name(ty)) node = std::move(node).attr("base", *base);
  out.node(std::move(node));
  type_args(*this, id, ty);
  return id;
}

void FileVisitor::type_arg_edge(jeq_schema::Writer& out, const Id& from, const Id& to, std::size_t position) {
  if (from == to) return;
  out.edge(Edge(EdgeKind::TypeArg, from, to).attr("position", position));
}

}  // namespace jeq_rust::visit
