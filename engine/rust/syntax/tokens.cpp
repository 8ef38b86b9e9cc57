/*
 * Flattens a syntax subtree into its tokens, as a list or as text; both printers join through
 * append_token, so they space alike.
 */
#include "rust/syntax/tokens.hpp"

#include "rust/syntax/kind_map.hpp"

namespace jeq_rust::syntax {

// True makes for_each_token emit the node whole and jump past its subtree, so a string's inner
// nodes are never visited.
bool detail::whole_token(const Node& n) {
  // Asked of every node a token walk passes.
  static const KindMap<bool> whole = {{&kind::string_literal, true}, {&kind::raw_string_literal, true},
                                      {&kind::char_literal, true},   {&kind::lifetime, true},
                                      {&kind::label, true},          {&kind::line_comment, true},
                                      {&kind::block_comment, true}};
  return whole[n.symbol()];
}

// A null node gives an empty list.
std::vector<Node> tokens(const Node& node) {
  std::vector<Node> out;
  for_each_token(node, [&out](const Node& n) { out.push_back(n); });
  return out;
}

namespace {

void append_token(std::string& out, std::string_view text, Spacing spacing) {
  // Besides preventing a leading space, this guards back() and front(), which are undefined on
  // empty strings. Compact `&`, `mut`, `x` gives `&mut x`.
  if (!out.empty() && !text.empty()) {
    if (spacing == Spacing::spaced || (word_char(out.back()) && word_char(text.front()))) out += ' ';
  }
  out += text;
}

}  // namespace

std::string print_tokens(const std::vector<Node>& toks, Spacing spacing) {
  std::string out;
  for (const Node& t : toks) append_token(out, t.text(), spacing);
  return out;
}

std::string print_tokens(const Node& node, Spacing spacing) {
  std::string out;
  // Appends during the walk, so no vector of nodes is built.
  for_each_token(node, [&](const Node& t) { append_token(out, t.text(), spacing); });
  return out;
}

}  // namespace jeq_rust::syntax
