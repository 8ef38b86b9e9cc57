#include "rust/visit/arms.hpp"

#include <vector>

#include "rust/syntax/exprs.hpp"

namespace jeq_rust::visit {

using syntax::Node;

namespace {

// `_` is an anonymous token of the match_pattern, before its `if` guard.
bool is_wildcard_arm(const Node& arm) {
  const Node pattern = arm.field("pattern");
  if (!pattern) return false;
  const auto parts = pattern.children();
  return !parts.empty() && parts[0].text() == "_" && (parts.size() == 1 || parts[1].text() == "if");
}

}  // namespace

std::optional<DefaultArm> default_arm(const Node& match) {
  const Node body = match.field("body");
  if (!body) return std::nullopt;
  std::optional<DefaultArm> found;
  std::size_t arms = 0;
  for (const Node& arm : body.named_children()) {
    if (!arm.is(kind::match_arm)) continue;
    ++arms;
    if (!found && is_wildcard_arm(arm)) found = DefaultArm{arm, 0};
  }
  if (found) found->arms = arms;
  return found;
}

bool does_nothing(const Node& expr) {
  if (expr.is(kind::unit_expression)) return true;
  if (!expr.is(kind::block)) return false;
  const auto stmts = syntax::block_statements(expr);
  if (stmts.empty()) return true;
  if (stmts.size() != 1) return false;
  const Node s = stmts[0];
  // `{ {} }`: a block-like expression without a semicolon is a statement node of its own.
  if (s.is(kind::expression_statement)) {
    if (s.has_token(";") || s.named_count() != 1) return false;
    return does_nothing(s.named_child(0));
  }
  return does_nothing(s);
}

}  // namespace jeq_rust::visit
