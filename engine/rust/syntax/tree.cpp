#include "rust/syntax/tree.hpp"

#include <tree_sitter/api.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "rust/syntax/strings.hpp"

namespace jeq_rust::syntax {

namespace {

// Reads the parser's tree into a node table, sized by the runtime's count of
// visible nodes; nothing when that count is off.
std::unique_ptr<NodeTable> read_tree(const TSTree* tree, std::unique_ptr<Source> source) {
  auto table = std::make_unique<NodeTable>();
  table->source = std::move(source);
  const std::uint32_t count = ts_node_descendant_count(ts_tree_root_node(tree));
  table->nodes.resize(count);
  if (jeq_read_node_table(tree, table->nodes.data(), count) != count) return nullptr;
  return table;
}

// Rust counts U+0085, U+200E, U+200F, U+2028 and U+2029 as white space; the
// grammar does not. The parser reads a copy with each turned into spaces of
// the same byte length, so every offset, and every node's text read from the
// original, stays as it was. Nothing when the text holds none of them.
std::optional<std::string> rust_spaces(std::string_view text) {
  std::optional<std::string> out;
  for (std::size_t i = text.find_first_of("\xC2\xE2"); i != std::string_view::npos && i + 1 < text.size();
       i = text.find_first_of("\xC2\xE2", i + 1)) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    std::size_t width = 0;
    if (b(i) == 0xC2 && b(i + 1) == 0x85)
      width = 2;
    else if (b(i) == 0xE2 && i + 2 < text.size() && b(i + 1) == 0x80 &&
             (b(i + 2) == 0x8E || b(i + 2) == 0x8F || b(i + 2) == 0xA8 || b(i + 2) == 0xA9))
      width = 3;
    if (width == 0) continue;
    if (!out) out.emplace(text);
    out->replace(i, width, width, ' ');
  }
  return out;
}

}  // namespace

Parser::Parser() : parser_(ts_parser_new()) { ts_parser_set_language(parser_, rust_language()); }
Parser::~Parser() { ts_parser_delete(parser_); }

std::expected<Tree, std::string> Parser::parse_unchecked(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (text.size() > UINT32_MAX / 2) return std::unexpected("file too large to parse");
  return parse_piece(std::make_unique<Source>(std::string(text)));
}

std::expected<Tree, std::string> Parser::parse_piece(std::unique_ptr<Source> source) {
  if (source->text.size() > UINT32_MAX / 2) return std::unexpected("file too large to parse");
  const auto spaced = rust_spaces(source->text);
  const std::string_view parsed = spaced ? std::string_view(*spaced) : source->text;
  TSTree* tree = ts_parser_parse_string(parser_, nullptr, parsed.data(), static_cast<std::uint32_t>(parsed.size()));
  ts_parser_reset(parser_);
  if (!tree) return std::unexpected("the parser gave up");
  // The table holds all the walks need; the parser's tree is freed at once,
  // so the next parse reuses its memory.
  auto table = read_tree(tree, std::move(source));
  ts_tree_delete(tree);
  if (!table) return std::unexpected("the parser gave up");
  return Tree(std::move(table));
}

std::expected<Tree, std::string> Parser::parse(std::string_view text) { return checked(parse_unchecked(text)); }

std::expected<Tree, std::string> Parser::parse_lent(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (text.size() > UINT32_MAX / 2) return std::unexpected("file too large to parse");
  return checked(parse_piece(std::make_unique<Source>(Source::Lent{text})));
}

std::expected<Tree, std::string> Parser::checked(std::expected<Tree, std::string> tree) {
  if (!tree) return tree;
  if (auto why = find_failure(*tree); !why.empty()) return std::unexpected(std::move(why));
  return tree;
}

namespace {

std::string at(std::string_view what, const Node& n) {
  const Point p = n.start();
  return fmt::format("{} at line {}, column {}", what, p.line, p.col);
}

// The first ERROR or MISSING node in source order, looking only inside
// subtrees that hold one.
std::string describe_error(Node root) {
  Node n = root;
  for (;;) {
    if (n.is_missing()) return at(fmt::format("missing `{}`", n.kind()), n);
    if (n.is_error()) return at("syntax error", n);
    Node next;
    for (const Node& c : n.children()) {
      if (c.has_error()) {
        next = c;
        break;
      }
    }
    if (next.null()) return at("syntax error", n);
    n = next;
  }
}

bool after_damage(const Node& item) {
  Node prev = item.prev_sibling();
  while (prev && prev.is_comment()) prev = prev.prev_sibling();
  return prev.is_error() || item.has_error();
}

}  // namespace

bool is_recovered_item(const Node& child) {
  static const std::array<const Kind*, 21> items = {
      &kind::function_item,    &kind::function_signature_item, &kind::struct_item,     &kind::enum_item,
      &kind::union_item,       &kind::impl_item,               &kind::trait_item,      &kind::mod_item,
      &kind::use_declaration,  &kind::const_item,              &kind::static_item,     &kind::type_item,
      &kind::macro_definition, &kind::macro_invocation,        &kind::extern_crate_declaration,
      &kind::foreign_mod_item, &kind::attribute_item,          &kind::inner_attribute_item,
      &kind::associated_type,  &kind::line_comment,            &kind::block_comment};
  if (child.is_error() || child.is_missing() || !child.named()) return false;
  const auto k = child.symbol();
  return std::ranges::any_of(items, [k](const Kind* item) { return k == *item; });
}

std::string find_failure(const Tree& tree) {
  const Node root = tree.root();
  if (root.is_missing()) return describe_error(root);
  // One pass over every node, in the table's preorder: the share of damage,
  // depth, literals, and statements the grammar allows among items where
  // Rust does not. What lies under an ERROR node is skipped by every walk,
  // so only its depth is checked there. Under an ERROR root, what recovery
  // did not complete as an item is damage too.
  const NodeTable& table = *root.table();
  const std::uint32_t piece_depth = tree.source().depth;
  const bool broken_root = root.is_error();
  std::vector<std::uint32_t> open;  // where the subtrees around node i end
  std::uint32_t damage_end = 0;     // where the damaged subtree holding node i ends
  std::uint64_t damaged_bytes = 0;
  for (std::uint32_t i = broken_root ? 1 : 0; i < table.nodes.size(); ++i) {
    while (!open.empty() && open.back() <= i) open.pop_back();
    const auto depth = static_cast<std::uint32_t>(open.size()) + (broken_root ? 1 : 0);
    if (table.nodes[i].end > i + 1) open.push_back(table.nodes[i].end);
    const Node n(&table, i);
    if (depth + piece_depth > max_depth) return at(fmt::format("nesting deeper than {} levels", max_depth), n);
    if (i < damage_end) continue;
    if (n.is_error() || (broken_root && n.parent() == root && !is_recovered_item(n))) {
      damage_end = table.nodes[i].end;
      damaged_bytes += n.end_byte() - n.start_byte();
      continue;
    }
    const auto k = n.symbol();
    if (k == kind::source_file || k == kind::declaration_list) {
      for (const Node& item : n.named_children()) {
        // What error recovery makes of the text after an unreadable span is
        // no statement of the author's.
        if (after_damage(item)) continue;
        if (item.is(kind::let_declaration)) return at("`let` among items", item);
        // `m!();` is an item-position macro, which the grammar wraps as a statement.
        if (item.is(kind::expression_statement) && !(item.named_count() == 1 && item.named_child(0).is(kind::macro_invocation)))
          return at("expression among items", item);
      }
    }
    if (k == kind::string_literal || k == kind::char_literal) {
      if (auto why = literal_failure(n); !why.empty()) return why;
    }
  }
  // Damage is local while it covers at most half of the file.
  if (2 * damaged_bytes > tree.text().size()) return describe_error(root);
  return {};
}

}  // namespace jeq_rust::syntax
