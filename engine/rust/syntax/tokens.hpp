#pragma once
// Token printing.
//
// A node's tokens are its leaves in source order, with plain comments left
// out. A string, raw string or char literal, a lifetime or label ('a), and a
// doc comment are one token each (tree-sitter splits some of them further);
// multi-character punctuation such as `::` and `->` is already one token.
#include <cstdint>
#include <string>
#include <vector>

#include "rust/syntax/node.hpp"

namespace jeq_rust::syntax {

namespace detail {
bool whole_token(const Node& n);
}

// Calls each(token) for the tokens in order, without listing them.
template <class Each>
void for_each_token(const Node& node, Each&& each) {
  if (node.null()) return;
  const NodeTable* table = node.table();
  // In preorder a node's children follow it; a leaf's subtree ends after it.
  for (std::uint32_t i = node.index(), stop = table->end(i); i < stop;) {
    const Node n(table, i);
    if (detail::whole_token(n) || !n.has_children()) {
      if (!n.is_comment() || n.is_outer_doc() || !n.field("inner").null())
        if (n.end_byte() > n.start_byte()) each(n);  // zero-width nodes print nothing
      i = table->end(i);
    } else {
      ++i;
    }
  }
}

std::vector<Node> tokens(const Node& node);

// A character of an identifier or keyword: alphanumeric, '_' or non-ASCII.
// Inline: macro bodies are scanned with it byte by byte.
constexpr bool word_char(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
}

enum class Spacing {
  spaced,   // tokens separated by single spaces: `Vec < u8 >`
  compact,  // no spaces, except one between two tokens whose touching characters
            // are both word characters (alphanumeric, '_' or non-ASCII): `Vec<u8>`, `dyn Fn()`
};

std::string print_tokens(const Node& node, Spacing spacing = Spacing::spaced);
std::string print_tokens(const std::vector<Node>& tokens, Spacing spacing = Spacing::spaced);

}  // namespace jeq_rust::syntax
