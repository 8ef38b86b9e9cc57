#pragma once
// A node of a parsed Rust file, read straight from the file's node table with
// the source it was parsed from, so that its text and positions come at once.
//
// Nodes are small values, valid while the Tree that produced them lives.
// Kinds are tree-sitter-rust's node type names ("function_item",
// "attribute_item", "identifier", ...); anonymous tokens ("fn", "::", "{")
// are children too but not named children.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rust/syntax/kinds.hpp"
#include "rust/syntax/language.hpp"
#include "rust/syntax/lines.hpp"
#include "rust/syntax/node_record.h"

namespace jeq_rust::syntax {

// The text of one parsed file and its line index; owned by the Tree.
//
// A piece of a file parsed again on its own (a macro body inside a synthetic
// wrapper) has the file as its origin: byte b of the piece's text is byte
// b + shift of the origin, and its nodes report the origin's positions.
struct Source {
  explicit Source(std::string text_) : owned(std::move(text_)), text(owned), lines(text) {}
  // Over a text that outlives the source and every tree made from it.
  struct Lent {
    std::string_view text;
  };
  explicit Source(Lent lent) : text(lent.text), lines(text) {}
  // depth_: how deep the piece sits in the origin's tree. Its nodes' positions
  // are the origin's, so it keeps no line index of its own.
  Source(std::string text_, const Source& origin_, std::int64_t shift_, std::uint32_t depth_)
      : owned(std::move(text_)),
        text(owned),
        lines(std::string_view{}),
        origin(origin_.origin ? origin_.origin : &origin_),
        shift(shift_ + origin_.shift),
        depth(depth_) {}
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  const std::string owned;  // empty when the text is lent
  const std::string_view text;
  const LineIndex lines;  // of text, for a whole file only
  const Source* const origin = nullptr;  // always a whole file, never a piece
  const std::int64_t shift = 0;
  const std::uint32_t depth = 0;
};

using NodeRecord = jeq_node_record;  // one node as the tree keeps it (node_record.h)
inline constexpr std::uint32_t no_node = JEQ_NO_NODE;

// A table's records, grown with realloc: a large table is mapped memory that
// grows in place, where a vector would hold the old copy and the new at once.
// New records are left uninitialised: the reader fills every one.
class Records {
 public:
  Records() = default;
  Records(const Records&) = delete;
  Records& operator=(const Records&) = delete;
  ~Records() { std::free(data_); }

  // False when memory ran out; the records are then as they were.
  [[nodiscard]] bool resize(std::uint32_t size);
  // Room for at least capacity records; false when memory ran out.
  [[nodiscard]] bool make_room(std::uint32_t capacity) { return capacity <= capacity_ || reserve(capacity); }
  // Gives back the room grown ahead of need.
  void shrink_to_fit();
  std::uint32_t size() const { return size_; }
  NodeRecord* data() { return data_; }
  NodeRecord& operator[](std::uint32_t i) { return data_[i]; }
  const NodeRecord& operator[](std::uint32_t i) const { return data_[i]; }

 private:
  bool reserve(std::uint32_t capacity);
  NodeRecord* data_ = nullptr;
  std::uint32_t size_ = 0, capacity_ = 0;
};

// What a Tree holds: the parsed text and its nodes, the root first, with
// what does not fit their records (node_record.h).
struct NodeTable {
  std::unique_ptr<Source> source;
  Records nodes;
  std::vector<std::uint32_t> block_starts;  // the start byte of each block's first record
  std::vector<jeq_wide> wide_start, wide_length, wide_size, wide_up, wide_tail;  // ascending by index
  const std::vector<std::string_view>* kinds = &grammar_symbol_names();  // looked up on every kind()
  const std::uint8_t* named_kinds = grammar_named_kinds().data();

  std::uint16_t symbol(std::uint32_t i) const {
    const std::uint16_t k = nodes[i].kind & JEQ_ERROR_KIND;
    return k == JEQ_ERROR_KIND ? UINT16_MAX : k;
  }
  std::uint16_t field(std::uint32_t i) const { return (nodes[i].kind >> JEQ_FIELD_SHIFT) & JEQ_FIELD_MASK; }
  bool named(std::uint32_t i) const { return named_kinds[nodes[i].kind & JEQ_ERROR_KIND] != 0; }
  bool flag(std::uint32_t i, unsigned f) const { return (nodes[i].kind & f) != 0; }
  // A first child's parent is the record just before it.
  bool has_children(std::uint32_t i) const { return i + 1 < nodes.size() && nodes[i + 1].up == 1; }
  std::uint32_t start_byte(std::uint32_t i) const {
    const std::uint16_t s = nodes[i].start & ~JEQ_TAIL;
    return s != JEQ_WIDE_START ? block_starts[i / JEQ_BLOCK] + s : wide(wide_start, i);
  }
  std::uint32_t end_byte(std::uint32_t i) const {
    if (!has_children(i)) {
      const std::uint16_t n = nodes[i].extent;
      return start_byte(i) + (n != JEQ_WIDE ? n : wide(wide_length, i));
    }
    const std::uint32_t leaf = end(i) - 1;
    const std::uint16_t n = nodes[leaf].extent;
    const std::uint32_t leaf_end = start_byte(leaf) + (n != JEQ_WIDE ? n : wide(wide_length, leaf));
    return (nodes[i].start & JEQ_TAIL) ? leaf_end + wide(wide_tail, i) : leaf_end;
  }
  // Sets record i's start, keeping its tail mark; records are given theirs in index order.
  void put_start(std::uint32_t i, std::uint32_t start);
  // One past the subtree's last node.
  std::uint32_t end(std::uint32_t i) const {
    if (!has_children(i)) return i + 1;
    const std::uint16_t n = nodes[i].extent;
    return i + (n != JEQ_WIDE ? n : wide(wide_size, i));
  }
  std::uint32_t parent(std::uint32_t i) const {
    const std::uint16_t up = nodes[i].up;
    return up == 0 ? no_node : i - (up != JEQ_WIDE ? up : wide(wide_up, i));
  }
  std::uint32_t prev_sibling(std::uint32_t i) const;

 private:
  static std::uint32_t wide(const std::vector<jeq_wide>& values, std::uint32_t i);
};

class Node {
 public:
  static constexpr std::uint16_t error_symbol = UINT16_MAX;

  Node() = default;
  Node(const NodeTable* table, std::uint32_t index) : table_(table), index_(index) {}

  bool null() const { return table_ == nullptr; }
  explicit operator bool() const { return !null(); }

  std::string_view kind() const {
    if (null()) return {};
    const std::uint16_t s = table_->symbol(index_);
    return s < table_->kinds->size() ? (*table_->kinds)[s] : symbol_name(s);
  }
  Symbol symbol() const { return null() ? Symbol{} : Symbol{table_->symbol(index_)}; }
  bool is(const Kind& k) const { return !null() && symbol() == k; }
  // By name, for names that are not in kinds.hpp; slower.
  bool is(std::string_view kind_name) const { return !null() && kind() == kind_name; }
  bool named() const { return !null() && table_->named(index_); }
  bool is_error() const { return !null() && (record().kind & JEQ_ERROR_KIND) == JEQ_ERROR_KIND; }
  bool is_missing() const { return has(JEQ_NODE_MISSING); }
  // This node or one below it is an ERROR or MISSING node.
  bool has_error() const { return has(JEQ_NODE_HAS_ERROR); }
  // Plain and doc comments (tree-sitter marks them as extras).
  bool is_comment() const;
  // A `///` or `/** */` comment documenting the item after it.
  bool is_outer_doc() const;

  std::string_view text() const;  // the node's source bytes
  std::uint32_t start_byte() const { return null() ? 0 : table_->start_byte(index_); }
  std::uint32_t end_byte() const { return null() ? 0 : table_->end_byte(index_); }
  Point start() const { return null() ? Point{} : point(start_byte()); }
  Point end() const { return null() ? Point{} : point(end_byte()); }
  Span span() const { return {start(), end()}; }
  // Levels below the root of the tree it belongs to.
  std::uint32_t depth() const;

  // Every child, anonymous tokens included.
  std::uint32_t child_count() const;
  bool has_children() const { return !null() && table_->has_children(index_); }
  Node child(std::uint32_t i) const;
  std::vector<Node> children() const;
  // Named children only: what the walk visits.
  std::uint32_t named_count() const;
  Node named_child(std::uint32_t i) const;
  std::vector<Node> named_children() const;
  // The named children in order, until each(child) answers false; no list is built.
  template <class Each>
  void each_named_child(Each&& each) const {
    for (std::uint32_t c = index_ + 1, e = children_end(); c < e; c = after(c))
      if (table_->named(c) && !each(Node(table_, c))) return;
  }
  // The child stored under a grammar field ("name", "body", "type", ...).
  Node field(std::string_view name) const;
  // Every child stored under a field (a field may repeat, e.g. "pattern").
  std::vector<Node> fields(std::string_view name) const;
  // The field this node is stored under in its parent, empty for none.
  std::string_view field_name() const { return null() ? std::string_view{} : syntax::field_name(table_->field(index_)); }
  // True when some child, anonymous tokens included, is exactly this text
  // (the `unsafe` of `unsafe impl`, the `mut` of `static mut`).
  bool has_token(std::string_view text) const;

  Node parent() const { return at(null() ? no_node : table_->parent(index_)); }
  Node prev_sibling() const { return at(null() ? no_node : table_->prev_sibling(index_)); }

  const Source* source() const { return null() ? nullptr : table_->source.get(); }
  const NodeTable* table() const { return table_; }
  std::uint32_t index() const { return index_; }
  friend bool operator==(const Node& a, const Node& b) { return a.table_ == b.table_ && a.index_ == b.index_; }

 private:
  const NodeRecord& record() const { return table_->nodes[index_]; }
  bool has(unsigned f) const { return !null() && table_->flag(index_, f); }
  Node at(std::uint32_t i) const { return i == no_node ? Node{} : Node(table_, i); }
  Point point(std::uint32_t byte) const;
  // Children follow their parent in the table, each after the subtree of the one before.
  std::uint32_t children_end() const { return null() ? 0 : table_->end(index_); }
  std::uint32_t after(std::uint32_t child) const { return table_->end(child); }

  const NodeTable* table_ = nullptr;
  std::uint32_t index_ = 0;
};

}  // namespace jeq_rust::syntax
