#include "rust/syntax/walk.hpp"

namespace jeq_rust::syntax {

void walk(const Node& root, Visitor& visitor) {
  if (root.null()) return;
  TSTreeCursor c = ts_tree_cursor_new(root.raw());
  std::size_t depth = 0;
  for (;;) {
    const Node n(ts_tree_cursor_current_node(&c), root.source());
    Step step = Step::into;
    if (n.named()) step = visitor.enter(n);
    if (step == Step::stop) break;
    if (step == Step::into && ts_tree_cursor_goto_first_child(&c)) {
      ++depth;
      continue;
    }
    if (n.named()) visitor.leave(n);
    // Climb until a next sibling exists, leaving each finished parent.
    bool done = false;
    while (!ts_tree_cursor_goto_next_sibling(&c)) {
      if (depth == 0 || !ts_tree_cursor_goto_parent(&c)) {
        done = true;
        break;
      }
      --depth;
      const Node parent(ts_tree_cursor_current_node(&c), root.source());
      if (parent.named()) visitor.leave(parent);
    }
    if (done || depth == 0) break;
  }
  ts_tree_cursor_delete(&c);
}

}  // namespace jeq_rust::syntax
