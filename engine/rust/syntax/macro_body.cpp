#include "rust/syntax/macro_body.hpp"

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rust/syntax/tokens.hpp"

namespace jeq_rust::syntax {
namespace {

constexpr std::string_view wrapper_head = "fn __m(){__a(";
constexpr std::string_view wrapper_tail = "\n);}";  // the line end closes a trailing `//` comment

Node body_of(const Node& invocation) {
  for (const Node& c : invocation.named_children())
    if (c.is(kind::token_tree)) return c;
  return {};
}

// The `arguments` node of `fn __m(){__a(…);}`, or null when the piece has any other shape.
Node wrapper_arguments(const Node& root) {
  if (root.named_count() != 1) return {};
  const Node body = root.named_child(0).field("body");
  if (!body || body.named_count() != 1) return {};
  const Node stmt = body.named_child(0);
  const Node call = stmt.is(kind::expression_statement) ? stmt.named_child(0) : Node{};
  if (!call.is(kind::call_expression) || call.field("function").text() != "__a") return {};
  return call.field("arguments");
}

// The text between a token tree's delimiters parsed inside head and tail,
// its nodes placed at the tree's own positions; nothing when the tree is too
// short, nested too deep or the parser gives up.
std::optional<Tree> parse_wrapped(const Node& delimited, const Node& invocation, std::string_view head,
                                  std::string_view tail, Parser& parser) {
  if (!delimited || delimited.end_byte() < delimited.start_byte() + 2) return std::nullopt;
  const std::string_view inner = delimited.text().substr(1, delimited.text().size() - 2);
  const Source& source = *invocation.source();
  const std::uint32_t depth = source.depth + invocation.depth();
  if (depth >= max_depth) return std::nullopt;
  std::string text;
  text.reserve(head.size() + inner.size() + tail.size());
  text.append(head).append(inner).append(tail);
  const std::int64_t shift = std::int64_t(delimited.start_byte()) + 1 - std::int64_t(head.size());
  auto tree = parser.parse_piece(std::make_unique<Source>(std::move(text), source, shift, depth));
  if (!tree) return std::nullopt;
  return std::move(*tree);
}

// `$x` and `$(...)*` stand for code the invocation does not show.
bool has_fragments(const Node& tree) {
  // In preorder, going down only into nested token trees.
  static const Kind token_repetition("token_repetition");
  const NodeTable& table = *tree.table();
  for (std::uint32_t i = tree.index() + 1, end = table.end(tree.index()); i < end;) {
    const Node c(&table, i);
    if (c.is(kind::metavariable) || c.is(token_repetition) || c.text() == "$") return true;
    i = c.is(kind::token_tree) ? i + 1 : table.end(i);
  }
  return false;
}

// A body such as `rgtest!(name, |dir| {...})` is arguments, a closure second:
// no item opens with a name and a comma, nor with `|`, so the parse as items
// could only fail, and error recovery through all of it is slow.
bool opens_with_name_and_closure(const Node& delimited) {
  const NodeTable& table = *delimited.table();
  std::array<Node, 3> first;
  std::size_t seen = 0;
  for (std::uint32_t i = delimited.index() + 1, end = table.end(delimited.index()); i < end && seen < first.size();
       i = table.end(i)) {
    const Node c(&table, i);
    if (i == delimited.index() + 1 || c.is_comment()) continue;  // the opening delimiter
    first[seen++] = c;
  }
  return seen == first.size() && first[0].is(kind::identifier) && !first[1].named() && first[1].text() == "," &&
         !first[2].named() && (first[2].text() == "|" || first[2].text() == "||");
}

struct Wrapper {
  std::string_view head, tail;
};

Wrapper wrapper_for(ItemContainer container) {
  switch (container) {
    case ItemContainer::impl:
      return {"impl __M {", "\n}"};
    case ItemContainer::trait:
      return {"trait __M {", "\n}"};
    case ItemContainer::foreign:
      return {"extern {", "\n}"};
    case ItemContainer::module:
      break;
  }
  return {"", "\n"};
}

// One delimited token tree, `{ ... }` or `( ... )`, as the items it holds.
std::optional<MacroItems> items_of(const Node& delimited, const Node& invocation, ItemContainer container,
                                   Parser& parser) {
  const std::string_view body = delimited.text();
  if (body.size() < 2 || (body.front() != '{' && body.front() != '(') || has_fragments(delimited) ||
      opens_with_name_and_closure(delimited))
    return std::nullopt;
  const Wrapper w = wrapper_for(container);
  auto tree = parse_wrapped(delimited, invocation, w.head, w.tail, parser);
  // Damage over the wrapper's own tokens would leave no list to read.
  if (!tree || tree->root().is_error() || !find_failure(*tree).empty()) return std::nullopt;
  Node list = tree->root();
  if (container != ItemContainer::module) {
    if (list.named_count() != 1) return std::nullopt;
    list = list.named_child(0).field("body");
    if (!list.is(kind::declaration_list)) return std::nullopt;
  }
  MacroItems out{std::move(*tree), list.named_children()};
  // A statement is no item, also where damage lets the grammar take one.
  for (const Node& item : out.items)
    if (item.is(kind::let_declaration) ||
        (item.is(kind::expression_statement) && !(item.named_count() == 1 && item.named_child(0).is(kind::macro_invocation))))
      return std::nullopt;
  return out;
}

}  // namespace

std::optional<ItemContainer> item_container(const Node& invocation) {
  Node p = invocation.parent();
  if (p.is(kind::expression_statement)) p = p.parent();  // `m!();`
  if (p.is(kind::source_file) || p.is(kind::block)) return ItemContainer::module;
  if (!p.is(kind::declaration_list)) return std::nullopt;
  const Node owner = p.parent();
  if (owner.is(kind::impl_item)) return ItemContainer::impl;
  if (owner.is(kind::trait_item)) return ItemContainer::trait;
  if (owner.is(kind::foreign_mod_item)) return ItemContainer::foreign;
  return ItemContainer::module;
}

std::size_t MacroPieces::Hash::operator()(const Key& k) const noexcept {
  const std::uint64_t h = (std::uint64_t(k.start) << 32 | k.end) * 0x9E3779B97F4A7C15ull;
  return std::size_t(h ^ (std::uint64_t(k.depth) << 2 | std::uint64_t(k.container)));
}

std::vector<const MacroItems*> items_in_macro(const Node& invocation, Parser& parser, MacroPieces& pieces) {
  std::vector<const MacroItems*> out;
  const auto container = item_container(invocation);
  // Quoted code is a template for other crates, not code of this one.
  const std::string_view name = macro_name(invocation);
  if (!container || name == "quote" || name == "quote_spanned") return out;
  const Node delimited = body_of(invocation);
  if (!delimited) return out;
  const Source& source = *invocation.source();
  const std::uint32_t depth = source.depth + invocation.depth();
  const auto read = [&](const Node& body) {
    // A piece's nodes count bytes from the piece's start: the shift makes them the file's.
    const auto at = [&](std::uint32_t byte) { return std::uint32_t(std::int64_t(byte) + source.shift); };
    const MacroPieces::Key key{at(body.start_byte()), at(body.end_byte()), depth, *container};
    const std::optional<MacroItems>* items = pieces.find(key);
    if (!items) items = &pieces.keep(key, items_of(body, invocation, *container, parser));
    if (*items) out.push_back(&**items);
  };
  if (name == "cfg_if") {
    for (const Node& branch : delimited.named_children())
      if (branch.is(kind::token_tree) && branch.text().starts_with('{')) read(branch);
    return out;
  }
  // Among statements a parenthesis body is a call's arguments (`println!(..);`).
  Node p = invocation.parent();
  if (p.is(kind::expression_statement)) p = p.parent();
  if (p.is(kind::block) && !delimited.text().starts_with('{')) return out;
  read(delimited);
  return out;
}

bool body_mentions(const Node& invocation, std::span<const std::string_view> words, std::string_view chars) {
  const std::string_view text = body_of(invocation).text();
  if (text.find_first_of(chars) != std::string_view::npos) return true;
  for (std::size_t i = 0; i < text.size();) {
    if (!word_char(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && word_char(text[end])) ++end;
    const std::string_view word = text.substr(i, end - i);
    for (const std::string_view w : words)
      if (word == w) return true;
    i = end;
  }
  return false;
}

bool body_mentions_bang(const Node& invocation) {
  const std::string_view text = body_of(invocation).text();
  for (std::size_t i = text.find('!'); i != std::string_view::npos; i = text.find('!', i + 1)) {
    const std::size_t next = text.find_first_not_of(" \t\r\n", i + 1);
    if (next != std::string_view::npos && std::string_view("([{/").find(text[next]) != std::string_view::npos) return true;
  }
  return false;
}

std::string_view macro_name(const Node& invocation) {
  const Node path = invocation.field("macro");
  if (path.is(kind::scoped_identifier)) return path.field("name").text();
  return path.text();
}

bool never_arguments(const Node& invocation) {
  // Only an error-free parse is read as arguments, so a body may be refused
  // on tokens no derivation of the list holds between its own delimiters.
  // Inside an expression a `;` stands only within a nested block, array or
  // body, so one between the body's own delimiters ends any list of them;
  // such bodies (statements, items) would fail the parse, and slowly. So does
  // a `=>`, which only a match arm or a macro rule holds, both within braces.
  // A `#` is in the grammar only as the start of `#[...]` or `#![...]` (a raw
  // string or identifier is one token), so one before anything else, as in
  // `quote!`'s `#var`, is an error.
  const std::vector<Node> tokens = body_of(invocation).children();
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Node& c = tokens[i];
    if (c.named()) continue;
    const std::string_view t = c.text();
    if (t.find(';') != std::string_view::npos || t == "=>") return true;
    if (t != "#") continue;
    std::size_t next = i + 1;
    while (next < tokens.size() && tokens[next].is_comment()) ++next;
    if (next == tokens.size()) return true;
    const Node& after = tokens[next];
    if (!(after.is(kind::token_tree) && after.text().starts_with('[')) && after.text() != "!") return true;
  }
  return false;
}

std::optional<MacroArgs> macro_arguments(const Node& invocation, Parser& parser) {
  if (never_arguments(invocation)) return std::nullopt;
  return arguments_unchecked(invocation, parser);
}

std::optional<MacroArgs> arguments_unchecked(const Node& invocation, Parser& parser) {
  const Node body = body_of(invocation);
  auto tree = parse_wrapped(body, invocation, wrapper_head, wrapper_tail, parser);
  if (!tree || tree->root().has_error() || !find_failure(*tree).empty()) return std::nullopt;

  const Node args = wrapper_arguments(tree->root());
  if (!args) return std::nullopt;
  MacroArgs out{std::move(*tree), {}};
  for (const Node& c : args.named_children())
    if (!c.is(kind::attribute_item) && !c.is_comment()) out.exprs.push_back(c);
  return out;
}

}  // namespace jeq_rust::syntax
