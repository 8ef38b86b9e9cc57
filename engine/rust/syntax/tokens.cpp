#include "rust/syntax/tokens.hpp"

namespace jeq_rust::syntax {

namespace {

bool whole_token(const Node& n) {
  const auto k = n.symbol();
  return k == kind::string_literal || k == kind::raw_string_literal || k == kind::char_literal || k == kind::lifetime ||
         k == kind::label || n.is_comment();
}

}  // namespace

bool word_char(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
}

std::vector<Node> tokens(const Node& node) {
  std::vector<Node> out;
  if (node.null()) return out;
  const NodeTable* table = node.table();
  // In preorder a node's children follow it; a leaf's subtree ends after it.
  for (std::uint32_t i = node.index(), stop = table->end(i); i < stop;) {
    const Node n(table, i);
    if (whole_token(n) || !n.has_children()) {
      if (!n.is_comment() || n.is_outer_doc() || !n.field("inner").null())
        if (n.end_byte() > n.start_byte()) out.push_back(n);  // zero-width nodes print nothing
      i = table->end(i);
    } else {
      ++i;
    }
  }
  return out;
}

std::string print_tokens(const std::vector<Node>& toks, Spacing spacing) {
  std::string out;
  for (const Node& t : toks) {
    const auto text = t.text();
    if (!out.empty() && !text.empty()) {
      if (spacing == Spacing::spaced || (word_char(out.back()) && word_char(text.front()))) out += ' ';
    }
    out += text;
  }
  return out;
}

std::string print_tokens(const Node& node, Spacing spacing) { return print_tokens(tokens(node), spacing); }

}  // namespace jeq_rust::syntax
