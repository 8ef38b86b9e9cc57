// Fields of structs and enum variants.
#include "rust/syntax/attrs.hpp"
#include "rust/visit/file_visitor.hpp"
#include "rust/visit/type_text.hpp"

#include <string>

namespace jeq_rust::visit {

using jeq_schema::Edge;
using jeq_schema::EdgeKind;
using jeq_schema::Id;
using jeq_schema::NodeKind;
using syntax::Node;

void FileVisitor::emit_fields(const Id& owner, std::string_view name, const Node& fields) {
  const Id type = Id::type_ref(name);
  out.node(jeq_schema::Node(type, NodeKind::Type).attr("text", name));
  out.edge(Edge(EdgeKind::Defines, owner, type));
  const auto field = [&](std::string_view field_name, const Node& ty, const syntax::Span& span) {
    const Id to = type_node(ty);
    out.edge(Edge(EdgeKind::HasField, type, to).attr("name", field_name).evidence(evidence(span)));
  };
  if (fields.is(kind::field_declaration_list)) {
    for (const Node& f : fields.named_children())
      if (f.is(kind::field_declaration)) field(f.field("name").text(), f.field("type"), syntax::item_span(f));
  } else if (fields.is(kind::ordered_field_declaration_list)) {
    // A tuple field has no node of its own: it runs from its first attribute,
    // doc comment or visibility to its type.
    std::size_t index = 0;
    Node first;
    for (const Node& c : fields.children()) {
      if (c.text() == ",") {
        first = {};
      } else if (c.is(kind::attribute_item) || c.is_outer_doc() || c.is(kind::visibility_modifier)) {
        if (first.null()) first = c;
      } else if (is_type(c)) {
        field(std::to_string(index++), c, {(first.null() ? c : first).start(), c.end()});
        first = {};
      }
    }
  }
}

}  // namespace jeq_rust::visit
