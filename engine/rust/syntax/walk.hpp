#pragma once
// The default walk over a syntax tree: depth first, in source order, over the
// named nodes (comments included; anonymous tokens such as "fn" or "::" are
// not visited, read them with Node::children or Node::has_token). ERROR and
// MISSING nodes and everything below them are not visited either.
//
// A visitor overrides the hooks it needs:
//   enter(node)  before the node's children; its answer says whether the walk
//                goes into them (Step::into), passes over them (Step::over)
//                or ends altogether (Step::stop).
//   leave(node)  after the node's children, or right after enter when it
//                answered Step::over; never after Step::stop.
// The walk is iterative: its own depth never touches the call stack.
#include "rust/syntax/node.hpp"

namespace jeq_rust::syntax {

enum class Step { into, over, stop };

class Visitor {
 public:
  virtual ~Visitor() = default;
  virtual Step enter(const Node&) { return Step::into; }
  virtual void leave(const Node&) {}
};

// Walks root and everything below it; root itself is entered first.
void walk(const Node& root, Visitor& visitor);

}  // namespace jeq_rust::syntax
