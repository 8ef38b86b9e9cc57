// Which override a node reaches. tree-sitter gives one node kind for items
// whose role depends on where they stand: a function_item in an impl is a
// method, in a trait a default method; a const_item in an impl or trait is an
// associated const; a static_item in an extern block is a foreign item.
#include "rust/visit/file_visitor.hpp"

namespace jeq_rust::visit {

using syntax::Node;
using syntax::Step;

namespace {

enum class Container { module, impl, trait, foreign };

Container container_of(const Node& item) {
  const Node list = item.parent();
  if (!list.is(kind::declaration_list)) return Container::module;  // source_file or a block
  const auto k = list.parent().symbol();
  if (k == kind::impl_item) return Container::impl;
  if (k == kind::trait_item) return Container::trait;
  if (k == kind::foreign_mod_item) return Container::foreign;
  return Container::module;
}

}  // namespace

Step FileVisitor::enter(const Node& node) {
  const auto k = node.symbol();
  if (k == kind::function_item) {
    const Container c = container_of(node);
    if (c == Container::trait) return Step::into;  // a default method: no symbol
    return visit_item_fn(node, c == Container::impl);
  }
  if (k == kind::impl_item) return visit_item_impl(node);
  if (k == kind::trait_item) return visit_item_trait(node);
  if (k == kind::struct_item) return visit_item_struct(node);
  if (k == kind::enum_item) return visit_item_enum(node);
  if (k == kind::const_item) return container_of(node) == Container::module ? visit_item_const(node) : Step::into;
  if (k == kind::static_item) return container_of(node) == Container::foreign ? Step::into : visit_item_static(node);
  if (k == kind::mod_item) return visit_item_mod(node);
  if (k == kind::use_declaration) return visit_item_use(node);
  if (k == kind::unsafe_block) return visit_expr_unsafe(node);
  if (const auto step = enter_expression(node)) return *step;
  return Step::into;
}

void FileVisitor::leave(const Node& node) {
  if (frames.empty() || !(frames.back().node == node)) return;
  Frame f = std::move(frames.back());
  frames.pop_back();
  if (f.scope) scopes.pop_back();
  if (f.type) types.pop_back();
  if (f.module) modules.pop_back();
  if (f.test) --test_depth;
  if (f.binds) bindings.insert_or_assign(std::move(f.binds->first), std::move(f.binds->second));
  if (f.bindings) {
    bindings = std::move(saved_bindings.back());
    saved_bindings.pop_back();
  }
}

}  // namespace jeq_rust::visit
