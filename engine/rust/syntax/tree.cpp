#include "rust/syntax/tree.hpp"

#include <tree_sitter/api.h>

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
  TSTree* tree = ts_parser_parse_string(parser_, nullptr, source->text.data(),
                                        static_cast<std::uint32_t>(source->text.size()));
  ts_parser_reset(parser_);
  if (!tree) return std::unexpected("the parser gave up");
  // The table holds all the walks need; the parser's tree is freed at once,
  // so the next parse reuses its memory.
  auto table = read_tree(tree, std::move(source));
  ts_tree_delete(tree);
  if (!table) return std::unexpected("the parser gave up");
  return Tree(std::move(table));
}

std::expected<Tree, std::string> Parser::parse(std::string_view text) {
  auto tree = parse_unchecked(text);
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

}  // namespace

std::string find_failure(const Tree& tree) {
  const Node root = tree.root();
  if (root.has_error()) return describe_error(root);
  // One pass over every node, in the table's preorder: depth, literals, and
  // statements the grammar allows among items where Rust does not.
  const NodeTable& table = *root.table();
  const std::uint32_t piece_depth = tree.source().depth;
  std::vector<std::uint32_t> open;  // where the subtrees around node i end
  for (std::uint32_t i = 0; i < table.nodes.size(); ++i) {
    while (!open.empty() && open.back() <= i) open.pop_back();
    const auto depth = static_cast<std::uint32_t>(open.size());
    if (table.nodes[i].end > i + 1) open.push_back(table.nodes[i].end);
    const Node n(&table, i);
    const auto k = n.kind();
    if (k == "source_file" || k == "declaration_list") {
      for (const Node& item : n.named_children()) {
        if (item.is("let_declaration")) return at("`let` among items", item);
        // `m!();` is an item-position macro, which the grammar wraps as a statement.
        if (item.is("expression_statement") && !(item.named_count() == 1 && item.named_child(0).is("macro_invocation")))
          return at("expression among items", item);
      }
    }
    if (k == "string_literal" || k == "char_literal") {
      if (auto why = literal_failure(n); !why.empty()) return why;
    }
    if (depth + piece_depth > max_depth) return at(fmt::format("nesting deeper than {} levels", max_depth), n);
  }
  return {};
}

}  // namespace jeq_rust::syntax
