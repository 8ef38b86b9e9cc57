#pragma once
// A node of a parsed Rust file: a tree-sitter node together with the source it
// was parsed from, so that its text and its positions can be read directly.
//
// Nodes are small values, valid while the Tree that produced them lives.
// Kinds are tree-sitter-rust's node type names ("function_item",
// "attribute_item", "identifier", ...); anonymous tokens ("fn", "::", "{")
// are children too but not named children.
#include <tree_sitter/api.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rust/syntax/lines.hpp"

namespace jeq_rust::syntax {

// The text of one parsed file and its line index; owned by the Tree.
//
// A piece of a file parsed again on its own (a macro body inside a synthetic
// wrapper) has the file as its origin: byte b of the piece's text is byte
// b + shift of the origin, and its nodes report the origin's positions.
struct Source {
  explicit Source(std::string text_) : text(std::move(text_)), lines(text) {}
  // depth_: how deep the piece sits in the origin's tree.
  Source(std::string text_, const Source& origin_, std::int64_t shift_, std::uint32_t depth_)
      : text(std::move(text_)),
        lines(text),
        origin(origin_.origin ? origin_.origin : &origin_),
        shift(shift_ + origin_.shift),
        depth(depth_) {}
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  const std::string text;
  const LineIndex lines;
  const Source* const origin = nullptr;  // always a whole file, never a piece
  const std::int64_t shift = 0;
  const std::uint32_t depth = 0;
};

class Node {
 public:
  Node() = default;
  Node(TSNode raw, const Source* source) : raw_(raw), source_(source) {}

  bool null() const { return source_ == nullptr || ts_node_is_null(raw_); }
  explicit operator bool() const { return !null(); }

  std::string_view kind() const;
  bool is(std::string_view kind_name) const { return !null() && kind() == kind_name; }
  bool named() const { return ts_node_is_named(raw_); }
  bool is_error() const { return ts_node_is_error(raw_); }
  bool is_missing() const { return ts_node_is_missing(raw_); }
  // Plain and doc comments (tree-sitter marks them as extras).
  bool is_comment() const;
  // A `///` or `/** */` comment documenting the item after it.
  bool is_outer_doc() const;

  std::string_view text() const;  // the node's source bytes
  std::uint32_t start_byte() const { return ts_node_start_byte(raw_); }
  std::uint32_t end_byte() const { return ts_node_end_byte(raw_); }
  Point start() const;
  Point end() const;
  Span span() const { return {start(), end()}; }

  // Every child, anonymous tokens included.
  std::uint32_t child_count() const { return ts_node_child_count(raw_); }
  Node child(std::uint32_t i) const { return wrap(ts_node_child(raw_, i)); }
  std::vector<Node> children() const;
  // Named children only: what the walk visits.
  std::uint32_t named_count() const { return ts_node_named_child_count(raw_); }
  Node named_child(std::uint32_t i) const { return wrap(ts_node_named_child(raw_, i)); }
  std::vector<Node> named_children() const;
  // The child stored under a grammar field ("name", "body", "type", ...).
  Node field(std::string_view name) const;
  // Every child stored under a field (a field may repeat, e.g. "pattern").
  std::vector<Node> fields(std::string_view name) const;
  // True when some child, anonymous tokens included, is exactly this text
  // (the `unsafe` of `unsafe impl`, the `mut` of `static mut`).
  bool has_token(std::string_view text) const;

  Node parent() const { return wrap(ts_node_parent(raw_)); }
  Node next_sibling() const { return wrap(ts_node_next_sibling(raw_)); }
  Node prev_sibling() const { return wrap(ts_node_prev_sibling(raw_)); }
  Node next_named_sibling() const { return wrap(ts_node_next_named_sibling(raw_)); }
  Node prev_named_sibling() const { return wrap(ts_node_prev_named_sibling(raw_)); }

  TSNode raw() const { return raw_; }
  const Source* source() const { return source_; }
  friend bool operator==(const Node& a, const Node& b) { return ts_node_eq(a.raw_, b.raw_); }

 private:
  Node wrap(TSNode n) const { return Node(n, source_); }

  TSNode raw_{};
  const Source* source_ = nullptr;
};

}  // namespace jeq_rust::syntax
