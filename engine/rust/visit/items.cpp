// The item overrides: each writes the item's own facts, pushes what its
// children are walked under, and lets the walk go on into the item.
#include <string>

#include "rust/syntax/attrs.hpp"
#include "rust/visit/file_visitor.hpp"
#include "rust/visit/test_attr.hpp"
#include "rust/visit/type_text.hpp"
#include "rust/visit/use_tree.hpp"

namespace jeq_rust::visit {

using jeq_schema::Edge;
using jeq_schema::EdgeKind;
using jeq_schema::Id;
using jeq_schema::NodeKind;
using syntax::Node;
using syntax::Step;

namespace {

// Takes the source spelling, so a raw identifier keeps its `r#` in names and ids.
std::string name_of(const Node& item) { return std::string(item.field("name").text()); }

std::string_view segment_or_unknown(const Node& path_type) {
  if (path_type.null()) return "?";
  return last_segment(path_type).value_or("?");
}

}  // namespace

// The symbol is written before its id goes onto `scopes`, so a nested function's contains edge
// starts at the function around it, not at itself.
Step FileVisitor::visit_item_fn(const Node& item, bool method) {
  const Id id = emit_symbol_with(name_of(item), method ? "method" : "fn", syntax::item_span(item), item.field("body"));
  auto attributes = syntax::outer_attributes(item);
  // A signature without a body, such as `fn s();`, has no inner attributes to add; with a body,
  // `#![allow(..)]` at its top counts for the function.
  if (const Node body = item.field("body")) {
    const auto inner = syntax::inner_attributes(body);
    attributes.insert(attributes.end(), inner.begin(), inner.end());
  }
  record_silencing(id, attributes, "item");
  emit_signature(id, item);
  unsafe_fn_edge(id, item);
  scopes.push_back(id);
  // A Rust function cannot see the locals of the one around it, so its body starts with no
  // bindings, and the outer set is kept for the rest of the outer body.
  saved_bindings.push_back(std::move(bindings));
  // A moved-from container has an unspecified content; clearing makes it surely empty.
  bindings.clear();
  // The flags record which stacks were pushed for this node, so they must agree with the pushes
  // above.
  push_frame({.node = item, .scope = true, .bindings = true});
  return Step::into;
}

// Impl blocks and traits: their items are walked under the block's symbol and
// take the self type or trait name into their ids.
Step FileVisitor::enter_type_scope(const Node& item, const Id& id, std::string type_name) {
  scopes.push_back(id);
  types.push_back(std::move(type_name));
  push_frame({.node = item, .scope = true, .type = true});
  return Step::into;
}

Step FileVisitor::visit_item_impl(const Node& item) {
  // Only a path has a name to give: `impl Trait for &Foo` is named `<? as Trait>`.
  const Node self_type = item.field("type");
  // Also the prefix of the methods' ids: a method `m` in `impl Trait for &Foo` becomes `?::m`.
  const std::string self_name(last_segment(self_type).value_or("?"));
  const Node trait = item.field("trait");
  // Generic arguments and leading path segments are dropped, so `From<u8> for Port` and `From<u16>
  // for Port` are both `<Port as From>` and share one id.
  const std::string name =
      trait.null() ? "impl " + self_name : "<" + self_name + " as " + std::string(segment_or_unknown(trait)) + ">";
  const Id id = emit_symbol_with(name, "impl", syntax::item_span(item), {});
  unsafe_impl_edge(id, item);
  return enter_type_scope(item, id, self_name);
}

Step FileVisitor::visit_item_trait(const Node& item) {
  const std::string name = name_of(item);
  return enter_type_scope(item, emit_symbol_with(name, "trait", syntax::item_span(item), {}), name);
}

Step FileVisitor::visit_item_struct(const Node& item) {
  const std::string name = name_of(item);
  const Id id = emit_symbol_with(name, "struct", syntax::item_span(item), {});
  // A unit struct such as `struct In;` has no body, so a null node is passed here.
  emit_fields(id, name, item.field("body"));
  return Step::into;
}

Step FileVisitor::visit_item_enum(const Node& item) {
  const std::string name = name_of(item);
  const Id id = emit_symbol_with(name, "enum", syntax::item_span(item), {});
  // An enum is written twice, as a symbol and as a type, with a Defines edge from the first to the
  // second.
  const Id type = Id::type_ref(name);
  out.node(jeq_schema::Node(type, NodeKind::Type).attr("text", name));
  out.edge(Edge(EdgeKind::Defines, id, type));
  const Node variants = item.field("body");
  // The list may also hold attributes and comments, hence the kind test. Fields are named under
  // the variant: those of `B` in `enum A` go under `A::B`.
  if (!variants.null())
    for (const Node& v : variants.named_children())
      if (v.is(kind::enum_variant)) emit_fields(id, name + "::" + name_of(v), v.field("body"));
  return Step::into;
}

Step FileVisitor::visit_item_const(const Node& item) {
  // No scope is pushed, so facts inside the initialiser belong to whatever encloses the constant.
  emit_symbol_with(name_of(item), "const", syntax::item_span(item), {});
  return Step::into;
}

Step FileVisitor::visit_item_static(const Node& item) {
  const Id id = emit_symbol_with(name_of(item), "static", syntax::item_span(item), {});
  static_mut_edge(id, item);
  return Step::into;
}

// A module gets no symbol of its own: its name only goes into the ids of what it holds, whose
// contains edges start further out.
Step FileVisitor::visit_item_mod(const Node& item) {
  // An inline module's inner attributes (`mod m { #![cfg(test)] }`) are its attributes too.
  std::vector<Node> attrs = syntax::outer_attributes(item);
  const Node body = item.field("body");
  if (!body.null())
    for (const Node& a : syntax::inner_attributes(body)) attrs.push_back(a);
  Frame frame{.node = item, .module = true};
  for (const Node& a : attrs) {
    if (a.is(kind::attribute_item) || a.is(kind::inner_attribute_item))
      if (is_cfg_test_attr(a)) {
        frame.test = true;
        // Raised once per module, however many `#[cfg(test)]` it carries, since the frame's single
        // flag can stand for only one step.
        ++test_depth;
        break;
      }
  }
  modules.push_back(name_of(item));
  push_frame(std::move(frame));
  return Step::into;
}

Step FileVisitor::visit_item_use(const Node& item) {
  std::vector<std::string> prefix;
  std::vector<std::vector<std::string>> leaves;
  use_leaves(item.field("argument"), prefix, leaves);
  const syntax::Span span = syntax::item_span(item);
  for (const auto& leaf : leaves) {
    // Needs at least one segment in the leaf; an empty group such as `std::{}` yields no leaf.
    const std::string& first = leaf.front();
    if (first == "self" || first == "crate" || first == "super") continue;
    const auto known = crates.find(first);
    const Id target = known != crates.end() ? known->second : Id::external(first);
    // Tests the id and not the lookup, so a crate mapped to an `ext:` id gets its node too.
    if (target.text().starts_with("ext:"))
      out.node(jeq_schema::Node(target, NodeKind::External).attr("name", first));
    std::string joined;
    for (const auto& seg : leaf) joined += (joined.empty() ? "" : "::") + seg;
    // Starts at the file even for a `use` inside a function body.
    out.edge(Edge(EdgeKind::Imports, file, target).attr("path", joined).evidence(evidence(span)));
  }
  return Step::into;
}

}  // namespace jeq_rust::visit
