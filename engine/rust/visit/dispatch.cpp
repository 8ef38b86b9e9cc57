// Which override a node reaches. tree-sitter gives one node kind for items
// whose role depends on where they stand: a function_item in an impl is a
// method, in a trait a default method; a const_item in an impl or trait is an
// associated const; a static_item in an extern block is a foreign item.
#include <cstdint>

#include "rust/syntax/kind_map.hpp"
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

// The override a node kind reaches in enter; expression covers the kinds
// enter_expression picks from.
enum class Override : std::uint8_t {
  none, function, impl, trait, structure, enumeration, constant, statik, module, use, unsafe_block, expression
};

Override override_of(syntax::Symbol symbol) {
  static const syntax::KindMap<Override> table = {
      {&kind::function_item, Override::function},       {&kind::impl_item, Override::impl},
      {&kind::trait_item, Override::trait},             {&kind::struct_item, Override::structure},
      {&kind::enum_item, Override::enumeration},        {&kind::const_item, Override::constant},
      {&kind::static_item, Override::statik},           {&kind::mod_item, Override::module},
      {&kind::use_declaration, Override::use},          {&kind::unsafe_block, Override::unsafe_block},
      {&kind::call_expression, Override::expression},   {&kind::let_declaration, Override::expression},
      {&kind::match_expression, Override::expression},  {&kind::macro_invocation, Override::expression},
  };
  return table[symbol];
}

}  // namespace

Step FileVisitor::enter(const Node& node) {
  // Every node of every file passes here: one look-up in place of a
  // comparison per kind.
  switch (override_of(node.symbol())) {
    case Override::none:
      return Step::into;
    case Override::function: {
      const Container c = container_of(node);
      if (c == Container::trait) return Step::into;  // a default method: no symbol
      return visit_item_fn(node, c == Container::impl);
    }
    case Override::impl:
      return visit_item_impl(node);
    case Override::trait:
      return visit_item_trait(node);
    case Override::structure:
      return visit_item_struct(node);
    case Override::enumeration:
      return visit_item_enum(node);
    case Override::constant:
      return container_of(node) == Container::module ? visit_item_const(node) : Step::into;
    case Override::statik:
      return container_of(node) == Container::foreign ? Step::into : visit_item_static(node);
    case Override::module:
      return visit_item_mod(node);
    case Override::use:
      return visit_item_use(node);
    case Override::unsafe_block:
      return visit_expr_unsafe(node);
    case Override::expression:
      break;
  }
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
