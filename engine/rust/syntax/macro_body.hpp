#pragma once
// Macro bodies read as expressions.
//
// tree-sitter keeps a macro's body as a raw token tree. Many macros take
// ordinary expressions separated by commas (`println!("{}", f(x))`), and
// those expressions are worth walking like any other code: this parses the
// body again, as the arguments of a call inside a function, and hands back
// the expressions with positions that point into the original file.
#include <cstdint>
#include <optional>
#include <unordered_set>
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

// What a macro among items (a module, impl, trait or extern body) or
// statements stands in; nothing for a macro inside an expression or a type.
std::optional<ItemContainer> item_container(const Node& invocation);

// The bodies of one file's macros that turned out to hold no items, so that
// the pre-pass and the visitor, walking the file in turn, parse each of them
// once: theirs is the slow parse, all error recovery. A body that holds items
// is parsed again, as keeping its tree from one walk to the other would cost
// more memory than its parse costs time. One per file, one thread at a time.
class NoItems {
 public:
  // A body's bytes in the file, its wrapper and the depth it is parsed at decide its parse.
  struct Key {
    std::uint32_t start, end, depth;
    ItemContainer container;
    bool operator==(const Key&) const = default;
  };
  bool contains(const Key& key) const { return keys_.contains(key); }
  void insert(const Key& key) { keys_.insert(key); }
  void clear() { keys_ = {}; }

 private:
  struct Hash {
    std::size_t operator()(const Key& k) const noexcept;
  };
  std::unordered_set<Key, Hash> keys_;
};

// The items of a macro among items or statements: for `cfg_if!` those of
// each `{ ... }` branch, else those of a brace or parenthesis body, each
// piece a body that parses as items with at most local damage, in source
// order. None for a bracket body, one holding `$` fragments or repetitions,
// one that is anything but items, one nested too deep (as for
// macro_arguments), one of `quote!`, a parenthesis body among statements,
// or a macro elsewhere. no_items, when given, is asked before a body is
// parsed and told of the bodies found to hold none.
std::vector<MacroItems> items_in_macro(const Node& invocation, Parser& parser, NoItems* no_items = nullptr);

}  // namespace jeq_rust::syntax
