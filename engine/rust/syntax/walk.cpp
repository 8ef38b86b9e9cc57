#include "rust/syntax/walk.hpp"

#include "rust/syntax/cursor.hpp"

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
    const bool more = advance(c, depth, [&](TSNode parent) {
      if (ts_node_is_named(parent)) visitor.leave(Node(parent, root.source()));
    });
    if (!more) break;
  }
  ts_tree_cursor_delete(&c);
}

}  // namespace jeq_rust::syntax
