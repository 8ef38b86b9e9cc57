#include "rust/syntax/tokens.hpp"

namespace jeq_rust::syntax {

bool detail::whole_token(const Node& n) {
  const auto k = n.symbol();
  return k == kind::string_literal || k == kind::raw_string_literal || k == kind::char_literal || k == kind::lifetime ||
         k == kind::label || n.is_comment();
}

std::vector<Node> tokens(const Node& node) {
  std::vector<Node> out;
  for_each_token(node, [&out](const Node& n) { out.push_back(n); });
  return out;
}

namespace {

void append_token(std::string& out, std::string_view text, Spacing spacing) {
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
  for_each_token(node, [&](const Node& t) { append_token(out, t.text(), spacing); });
  return out;
}

}  // namespace jeq_rust::syntax
