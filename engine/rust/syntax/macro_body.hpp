#pragma once
// Macro bodies read as expressions.
//
// tree-sitter keeps a macro's body as a raw token tree. Many macros take
// ordinary expressions separated by commas (`println!("{}", f(x))`), and
// those expressions are worth walking like any other code: this parses the
// body again, as the arguments of a call inside a function, and hands back
// the expressions with positions that point into the original file.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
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

// Whether the tokens between the body's own delimiters already rule out a
// list of expressions, so that macro_arguments need not parse it.
bool never_arguments(const Node& invocation);
// macro_arguments without that check: what the parse alone makes of the body.
std::optional<MacroArgs> arguments_unchecked(const Node& invocation, Parser& parser);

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

// One file's macro bodies read as items, kept so that the pre-pass and the
// visitor, walking the file in turn, parse each body once: a body that holds
// no items costs the slowest parse (all error recovery), and the trees of
// those that do are a small part of the file's. One per file, used by one
// thread at a time; cleared with the file's tree.
class MacroPieces {
 public:
  MacroPieces() = default;
  MacroPieces(const MacroPieces&) = delete;
  MacroPieces& operator=(const MacroPieces&) = delete;
  MacroPieces(MacroPieces&&) noexcept = default;
  MacroPieces& operator=(MacroPieces&&) noexcept = default;

  // A body's bytes in the file (not in the piece it was found in), its
  // wrapper and the depth it is parsed at decide its parse.
  struct Key {
    std::uint32_t start, end, depth;
    ItemContainer container;
    bool operator==(const Key&) const = default;
  };
  // The body's items as read before: null when it was not read yet, an
  // empty optional when it holds none.
  const std::optional<MacroItems>* find(const Key& key) const {
    const auto at = kept_.find(key);
    return at == kept_.end() ? nullptr : &at->second;
  }
  const std::optional<MacroItems>& keep(const Key& key, std::optional<MacroItems> items) {
    return kept_.insert_or_assign(key, std::move(items)).first->second;
  }
  void clear() { kept_ = decltype(kept_)(); }

 private:
  struct Hash {
    std::size_t operator()(const Key& k) const noexcept;
  };
  std::unordered_map<Key, std::optional<MacroItems>, Hash> kept_;
};

// The items of a macro among items or statements: for `cfg_if!` those of
// each `{ ... }` branch, else those of a brace or parenthesis body, each
// piece a body that parses as items with at most local damage, in source
// order. None for a bracket body, one holding `$` fragments or repetitions,
// one that is anything but items, one nested too deep (as for
// macro_arguments), one of `quote!`, a parenthesis body among statements,
// or a macro elsewhere. The pieces are kept in, and live as long as, pieces.
std::vector<const MacroItems*> items_in_macro(const Node& invocation, Parser& parser, MacroPieces& pieces);

// Every node a walk can reach among a body's items that is no macro, no
// attribute and no comment stands inside an item or a `let` (error recovery
// may open an extern block with no `extern`, whose list takes a `let`) that
// holds one of these words.
inline constexpr std::array<std::string_view, 13> item_words = {
    "fn", "impl", "use", "struct", "enum", "union", "type", "const", "static", "trait", "mod", "extern", "let"};

// Whether the text of the invocation's body holds one of words as a whole
// word or one of chars, strings and comments included. A body without the
// words and characters a walk of its items reacts to needs no parse as items.
bool body_mentions(const Node& invocation, std::span<const std::string_view> words, std::string_view chars);

// Whether the invocation's body holds a `!` where a macro's may stand: before
// an opening delimiter, past spaces and any comment. `!Unpin` and `!=` are no
// macro, and no walk of items reacts to them.
bool body_mentions_bang(const Node& invocation);

}  // namespace jeq_rust::syntax
