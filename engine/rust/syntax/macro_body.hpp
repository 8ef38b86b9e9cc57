#pragma once
// Macro bodies read as expressions.
//
// tree-sitter keeps a macro's body as a raw token tree. Many macros take
// ordinary expressions separated by commas (`println!("{}", f(x))`), and
// those expressions are worth walking like any other code: this parses the
// body again, as the arguments of a call inside a function, and hands back
// the expressions with positions that point into the original file.
#include <optional>
#include <vector>

#include "rust/syntax/node.hpp"
#include "rust/syntax/tree.hpp"

namespace jeq_rust::syntax {

struct MacroArgs {
  Tree tree;                // the re-parsed body; keep it while the expressions are used
  std::vector<Node> exprs;  // in source order; outer attributes stay their siblings
};

// The macro's name: the last segment of its path (`std::println` gives "println").
std::string_view macro_name(const Node& invocation);

// The body of a macro_invocation node as a comma-separated list of
// expressions (a trailing comma allowed, an empty body is an empty list).
// Nothing when the body is anything else (`0; n`, `a => b`, `struct X;`), or
// when its tree, added to the depth at which the invocation stands, would
// nest deeper than max_depth; a body inside a body counts both depths.
std::optional<MacroArgs> macro_arguments(const Node& invocation, Parser& parser);

// What the items of a body stand among: they are parsed inside a wrapper of
// that kind, so that a function in an impl's macro is still a method.
enum class ItemContainer { module, impl, trait, foreign };

struct MacroItems {
  Tree tree;                // the re-parsed piece; keep it while the items are used
  std::vector<Node> items;  // in source order, attributes and comments among them
};

// The body of a macro_invocation read as items: a brace or parenthesis token
// tree that parses as items with at most local damage. Nothing for a bracket
// body, one holding `$` fragments or repetitions, one that is anything but
// items, or one nested too deep (as for macro_arguments).
std::optional<MacroItems> macro_items(const Node& invocation, ItemContainer container, Parser& parser);

// The same for each `{ ... }` branch of a `cfg_if!` body, in source order.
std::vector<MacroItems> cfg_if_items(const Node& invocation, ItemContainer container, Parser& parser);

// What a macro among items (a module, impl, trait or extern body) or
// statements stands in; nothing for a macro inside an expression or a type.
std::optional<ItemContainer> item_container(const Node& invocation);

// The items of a macro among items or statements: cfg_if_items for
// `cfg_if!`, else macro_items; none elsewhere, none of `quote!`, and none
// of a parenthesis body among statements.
std::vector<MacroItems> items_in_macro(const Node& invocation, Parser& parser);

}  // namespace jeq_rust::syntax
