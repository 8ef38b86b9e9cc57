#pragma once
// Parsing one Rust source file into a syntax tree.
//
// parse() reports as an error text every file that cannot be read as Rust:
// one whose damage (ERROR nodes) covers more than half of its bytes, a `let` or expression statement at module level (which the grammar
// accepts but Rust does not), a malformed literal, or nesting deeper than
// max_depth. A Tree it hands out may still hold ERROR and MISSING nodes where
// the grammar could not read valid Rust (damaged()); walks skip those
// subtrees. Every Tree is at most max_depth levels deep, so code walking it
// may recurse over its nodes without risking the stack.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rust/syntax/node.hpp"

struct TSTree;

namespace jeq_rust::syntax {

inline constexpr std::uint32_t max_depth = 1000;

class Tree {
 public:
  explicit Tree(std::unique_ptr<NodeTable> table) : table_(std::move(table)) {}

  Node root() const { return Node(table_.get(), 0); }  // the source_file node
  const Source& source() const { return *table_->source; }
  std::string_view text() const { return table_->source->text; }
  // Some part of the file is an ERROR or MISSING node.
  bool damaged() const { return root().has_error(); }
  // The lines of what walks skip as damage, [from, to] counted from 1,
  // ascending, overlapping and touching ranges joined.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> damaged_lines() const;
  // Frees the nodes and the text; nothing may be asked of the tree after.
  void release() { table_.reset(); }

 private:
  std::unique_ptr<NodeTable> table_;  // on the heap: nodes keep pointing at it when the Tree moves
};

// The node table of a parser's tree; nothing when the tree does not fit one.
std::unique_ptr<NodeTable> read_tree(const TSTree* tree, std::unique_ptr<Source> source);
// The same nodes over another source of the same text; nothing when memory ran out.
std::unique_ptr<NodeTable> copy_table(const NodeTable& table, std::unique_ptr<Source> source);

class PieceTables;

// Parses files, and pieces of files, on one thread.
class Parser {
 public:
  // Files above twice piece_bytes are parsed about that much at a time.
  explicit Parser(std::uint32_t piece_bytes = 2 * 1024);
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;
  ~Parser();

  // A leading byte-order mark is dropped first; positions count from after it.
  [[nodiscard]] std::expected<Tree, std::string> parse(std::string_view text);
  // The same over a text that outlives the tree, which keeps no copy of it.
  [[nodiscard]] std::expected<Tree, std::string> parse_lent(std::string_view text);
  // The parse without the checks above.
  [[nodiscard]] std::expected<Tree, std::string> parse_unchecked(std::string_view text);
  // A bare parse of a text that stands for a piece of another file (see Source).
  // The tables of short pieces are kept: a piece of a text parsed before is
  // a copy of that one's.
  [[nodiscard]] std::expected<Tree, std::string> parse_piece(std::unique_ptr<Source> piece);

 private:
  static std::expected<Tree, std::string> checked(std::expected<Tree, std::string> tree);
  std::unique_ptr<NodeTable> parse_in_pieces(std::string_view text, std::unique_ptr<Source>& source);
  std::uint32_t piece_bytes_;
  std::unique_ptr<PieceTables> pieces_;
};

// When error recovery could not make the whole file one source_file, the
// root is an ERROR node; the children it did complete as items are read as
// the file's items, and the rest is damage.
bool is_recovered_item(const Node& child);

// The reason a tree cannot be read as a Rust file, or empty when it can.
std::string find_failure(const Tree& tree);

}  // namespace jeq_rust::syntax
