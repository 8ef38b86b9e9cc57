#pragma once
// Attributes and doc comments.
//
// tree-sitter puts the outer attributes (`#[...]`) and outer doc comments
// (`///`, `/** */`) of an item before it, as its preceding siblings, in
// source files, declaration lists, blocks, field and variant lists,
// parameters and arguments. These functions attach them to the item whose
// span they start, as a typed-AST parser would.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rust/syntax/node.hpp"

namespace jeq_rust::syntax {

// The outer attribute_items and outer doc comments of an item, in source
// order: its contiguous run of preceding siblings of those kinds (plain
// comments inside the run are passed over, not included), then any
// attribute_item the node holds as its own leading children (match arms).
std::vector<Node> outer_attributes(const Node& item);

// The inner attribute items (`#![...]`) directly in a source file or block.
std::vector<Node> inner_attributes(const Node& container);

// An item's span: from its first outer attribute or doc comment, else its own
// first token, to its last token.
Span item_span(const Node& item);
// The same start as item_span, as a node: the first outer attribute or doc
// comment, else the item itself.
Node item_first(const Node& item);

// A path as written: `a::b::c`, `::std::env`, `self::x`.
struct Path {
  bool leading_colon = false;
  std::vector<std::string_view> segments;

  std::string text() const;  // segments joined with "::", a leading "::" kept
  // Exactly this one segment, without a leading "::".
  bool is(std::string_view single) const;
  friend bool operator==(const Path&, const Path&) = default;
};

// The path of a path node (identifier, scoped_identifier, self, crate, ...).
Path path_of(const Node& path_node);

// The path of an attribute_item or inner_attribute_item (`allow`, `serde`,
// `rustfmt::skip`); empty for a doc comment.
Path attribute_path(const Node& attribute_item);

// The delimited arguments of an attribute (`(clippy::x, dead_code)`) as a
// token_tree node; null when the attribute has none (`#[test]`, `#[doc = ""]`).
Node attribute_arguments(const Node& attribute_item);

// The attribute's arguments read from the left as comma-separated paths.
// Reading stops at the first element that is not a bare path (a nested list
// such as `not(test)`, a `key = value`, a literal); the paths before it are
// kept. Keyword tokens count as path segments. Nothing when the attribute has
// no delimited arguments.
std::optional<std::vector<Path>> nested_paths(const Node& attribute_item);

// The same, but an element that begins with a path and goes on with anything
// other than a comma still gives its path, as the last one: `reason` of
// `(dead_code, reason = "x", more)`, `foo` of `(foo(bar))`.
std::optional<std::vector<Path>> nested_item_paths(const Node& attribute_item);

}  // namespace jeq_rust::syntax
