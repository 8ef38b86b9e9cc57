#include "rust/syntax/tree.hpp"

#include <fmt/format.h>

#include "rust/syntax/strings.hpp"

extern "C" const TSLanguage* tree_sitter_rust(void);

namespace jeq_rust::syntax {

Tree::Tree(std::unique_ptr<Source> source, TSTree* tree) : source_(std::move(source)), tree_(tree) {}
Tree::Tree(Tree&& other) noexcept : source_(std::move(other.source_)), tree_(other.tree_) { other.tree_ = nullptr; }
Tree& Tree::operator=(Tree&& other) noexcept {
  if (this != &other) {
    if (tree_) ts_tree_delete(tree_);
    source_ = std::move(other.source_);
    tree_ = other.tree_;
    other.tree_ = nullptr;
  }
  return *this;
}
Tree::~Tree() {
  if (tree_) ts_tree_delete(tree_);
}

Node Tree::root() const { return Node(ts_tree_root_node(tree_), source_.get()); }

Parser::Parser() : parser_(ts_parser_new()) { ts_parser_set_language(parser_, tree_sitter_rust()); }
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
  return Tree(std::move(source), tree);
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
    for (std::uint32_t i = 0, count = n.child_count(); i < count; ++i) {
      const Node c = n.child(i);
      if (ts_node_has_error(c.raw())) {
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
  if (ts_node_has_error(root.raw())) return describe_error(root);
  // One pass over every node: depth, and statements the grammar allows among
  // items where Rust does not.
  TSTreeCursor c = ts_tree_cursor_new(root.raw());
  std::string why;
  for (;;) {
    const Node n(ts_tree_cursor_current_node(&c), &tree.source());
    if (n.is("source_file") || n.is("declaration_list")) {
      for (const Node& item : n.named_children()) {
        if (!why.empty()) break;
        if (item.is("let_declaration")) why = at("`let` among items", item);
        // `m!();` is an item-position macro, which the grammar wraps as a statement.
        if (item.is("expression_statement") && !(item.named_count() == 1 && item.named_child(0).is("macro_invocation")))
          why = at("expression among items", item);
      }
      if (!why.empty()) break;
    }
    if (n.is("string_literal") || n.is("char_literal")) {
      why = literal_failure(n);
      if (!why.empty()) break;
    }
    if (ts_tree_cursor_current_depth(&c) + tree.source().depth > max_depth) {
      why = at(fmt::format("nesting deeper than {} levels", max_depth), n);
      break;
    }
    if (ts_tree_cursor_goto_first_child(&c)) continue;
    bool done = false;
    while (!done && !ts_tree_cursor_goto_next_sibling(&c)) done = !ts_tree_cursor_goto_parent(&c);
    if (done) break;
  }
  ts_tree_cursor_delete(&c);
  return why;
}

}  // namespace jeq_rust::syntax
