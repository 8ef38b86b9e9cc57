#pragma once
// Catch-all arms of a `match`.
#include <cstddef>
#include <optional>

#include "rust/syntax/node.hpp"

namespace jeq_rust::visit {

struct DefaultArm {
  syntax::Node arm;      // the first arm whose pattern is exactly `_`, guard or not
  std::size_t arms = 0;  // every arm of the match
};

std::optional<DefaultArm> default_arm(const syntax::Node& match_expression);

// `()`, `{}`, or a block whose one statement is such an expression without a
// semicolon (`{ () }`, `{ {} }`); `{ (); }`, `unsafe {}` and macros do something.
bool does_nothing(const syntax::Node& expr);

}  // namespace jeq_rust::visit
