#pragma once
// Expression shapes shared by the visitors.
//
// tree-sitter has no node for a method call: `x.m(a)` is a call_expression
// whose function is a field_expression (inside a generic_function when a
// turbofish follows the name). Paths come in several node kinds with their
// generic arguments and qualified self types mixed in.
#include <optional>
#include <string_view>
#include <vector>

#include "rust/syntax/node.hpp"

namespace jeq_rust::syntax {

// The identifiers of a path's segments, generic arguments left out and a
// leading "::" dropped; of a qualified path only the segments after the self
// type count (`<T as a::Tr>::make` gives a, Tr, make; `<T>::make` gives make).
// Works on expression and type paths; nothing for any other node.
std::optional<std::vector<std::string_view>> path_segments(const Node& path);

struct MethodCall {
  Node receiver;
  std::string_view method;
};

// The receiver and method name of a call_expression that calls a method.
std::optional<MethodCall> method_call(const Node& call);

// The argument expressions of a call_expression, without attributes and comments.
std::vector<Node> call_arguments(const Node& call);

// The statements of a block as a typed AST lists them: without attributes,
// comments and the label. A tail expression is a bare child; `x;` is an
// expression_statement, and so is a block-like `{}` or `if` even without `;`.
std::vector<Node> block_statements(const Node& block);

}  // namespace jeq_rust::syntax
