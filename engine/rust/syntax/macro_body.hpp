#pragma once
// Macro bodies read as expressions.
//
// tree-sitter keeps a macro's body as a raw token tree. Many macros take
// ordinary expressions separated by commas (`println!("{}", f(x))`), and
// those expressions are worth walking like any other code: this parses the
// body again, as the arguments of a call inside a function, and hands back
// the expressions with positions that point into the original file.
#include <optional>
#include <vector>

#include "rust/syntax/node.hpp"
#include "rust/syntax/tree.hpp"

namespace jeq_rust::syntax {

struct MacroArgs {
  Tree tree;                // the re-parsed body; keep it while the expressions are used
  std::vector<Node> exprs;  // in source order; outer attributes stay their siblings
};

// The macro's name: the last segment of its path (`std::println` gives "println").
std::string_view macro_name(const Node& invocation);

// The body of a macro_invocation node as a comma-separated list of
// expressions (a trailing comma allowed, an empty body is an empty list).
// Nothing when the body is anything else (`0; n`, `a => b`, `struct X;`), or
// when its tree, added to the depth at which the invocation stands, would
// nest deeper than max_depth; a body inside a body counts both depths.
std::optional<MacroArgs> macro_arguments(const Node& invocation, Parser& parser);

}  // namespace jeq_rust::syntax
