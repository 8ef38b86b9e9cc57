#pragma once
// The climbing half of an iterative preorder walk with a tree-sitter cursor,
// shared by the walks of this layer.
#include <tree_sitter/api.h>

#include <cstddef>

namespace jeq_rust::syntax {

// Moves the cursor past the current node's subtree to the next sibling of it
// or of its nearest ancestor that has one, calling on_climb(node) for each
// ancestor it climbs out of. depth counts levels below the walk's root;
// false means the walk is over.
template <class OnClimb>
bool advance(TSTreeCursor& c, std::size_t& depth, OnClimb&& on_climb) {
  while (!ts_tree_cursor_goto_next_sibling(&c)) {
    if (depth == 0 || !ts_tree_cursor_goto_parent(&c)) return false;
    --depth;
    on_climb(ts_tree_cursor_current_node(&c));
  }
  return depth > 0;
}

}  // namespace jeq_rust::syntax
