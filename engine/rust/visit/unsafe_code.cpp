// Unsafe functions, impl blocks, mutable statics and blocks.
#include "rust/syntax/attrs.hpp"
#include "rust/visit/file_visitor.hpp"
#include "rust/visit/thread_bounds.hpp"
#include "rust/visit/type_text.hpp"

namespace jeq_rust::visit {

using jeq_schema::Edge;
using jeq_schema::EdgeKind;
using jeq_schema::Id;
using jeq_schema::NodeKind;
using syntax::Node;

namespace {

// Built on first use and returned by reference, so the edges below share one target id.
const Id& unsafe_cap() {
  static const Id id = Id::capability("unsafe");
  return id;
}

Node named_child_of_kind(const Node& n, const syntax::Kind& k) {
  for (const Node& c : n.named_children())
    if (c.is(k)) return c;
  return {};
}

// From the first keyword (`const`, `async`, `unsafe`, `extern`, `fn`; not the
// visibility) to the end of the where clause, else the return type, else `)`.
syntax::Span signature_span(const Node& fn) {
  Node first = named_child_of_kind(fn, kind::function_modifiers);
  // Without modifiers the span starts at `fn`, a bare token, so this looks through children() and
  // not named_children().
  if (first.null())
    for (const Node& c : fn.children())
      if (c.text() == "fn") {
        first = c;
        break;
      }
  Node last = named_child_of_kind(fn, kind::where_clause);
  if (last.null()) last = fn.field("return_type");
  if (last.null()) last = fn.field("parameters");
  // These fallbacks keep the span from being built on a null node.
  if (first.null()) first = fn;
  if (last.null()) last = fn;
  return {first.start(), last.end()};
}

}  // namespace

void FileVisitor::declare_capability(jeq_schema::Writer& out, const Id& id) {
  // Other ids are ignored; the 4 is the length of `cap:`, so `cap:unsafe` is named `unsafe`.
  if (!id.text().starts_with("cap:")) return;
  out.node(jeq_schema::Node(id, NodeKind::Capability).attr("name", id.text().substr(4)));
}

void FileVisitor::unsafe_fn_edge(const Id& symbol, const Node& fn) {
  const Node modifiers = named_child_of_kind(fn, kind::function_modifiers);
  // `const fn` has modifiers too, so their presence alone proves nothing.
  if (modifiers.null() || !modifiers.has_token("unsafe")) return;
  declare_capability(out, unsafe_cap());
  out.edge(
      Edge(EdgeKind::UnsafeAt, symbol, unsafe_cap()).attr("form", "unsafe fn").evidence(evidence(signature_span(fn))));
}

void FileVisitor::static_mut_edge(const Id& symbol, const Node& item) {
  // Only direct children are searched, so the `mut` in `static P: &mut u8` does not count.
  if (named_child_of_kind(item, kind::mutable_specifier).null()) return;
  declare_capability(out, unsafe_cap());
  out.edge(
      Edge(EdgeKind::UnsafeAt, symbol, unsafe_cap()).attr("form", "static mut").evidence(evidence(syntax::item_span(item))));
}

void FileVisitor::unsafe_impl_edge(const Id& symbol, const Node& impl) {
  if (!impl.has_token("unsafe")) return;  // an anonymous child of the impl_item
  declare_capability(out, unsafe_cap());
  Edge edge = Edge(EdgeKind::UnsafeAt, symbol, unsafe_cap()).attr("form", "unsafe impl");
  if (const Node trait = impl.field("trait"); !trait.null()) {
    const std::string_view name = last_segment(trait).value_or("");
    edge = std::move(edge).attr("trait", name);
    if (name == "Send" || name == "Sync") {
      // Parameters missing from the self type are not counted. For `unsafe impl<T, U: Send> Send
      // for Pair<T, U>` this gives two names, and the unbound `T` makes `bounded` false.
      const auto names = params_in_self_type(impl);
      // With no such parameter both attributes are left out, rather than written as 0 and true.
      if (!names.empty())
        edge = std::move(edge).attr("generics", names.size()).attr("bounded", thread_bound_on_all(impl, names));
    }
  }
  out.edge(std::move(edge).evidence(evidence(syntax::item_span(impl))));
}

syntax::Step FileVisitor::visit_expr_unsafe(const Node& block) {
  declare_capability(out, unsafe_cap());
  out.edge(Edge(EdgeKind::UnsafeAt, parent(), unsafe_cap()).attr("form", "unsafe block").evidence(evidence(block.span())));
  // Going on into the block lets a nested `unsafe` block write its own edge.
  return syntax::Step::into;
}

}  // namespace jeq_rust::visit
