#include "rust/syntax/walk.hpp"

#include "rust/syntax/tree.hpp"

#include <vector>

namespace jeq_rust::syntax {

void walk(const Node& root, Visitor& visitor) {
  if (root.null()) return;
  if (root.is_error() && root.parent().null()) {
    // A whole file error recovery could not finish: only its completed items.
    for (const Node& c : root.children())
      if (is_recovered_item(c)) walk(c, visitor);
    return;
  }
  const NodeTable* table = root.table();
  std::vector<std::uint32_t> open;  // nodes whose children are being walked
  for (std::uint32_t i = root.index();;) {
    const Node n(table, i);
    // What the grammar could not read is passed over unseen: no guess is
    // made of what it holds.
    const bool damage = n.is_error() || n.is_missing();
    const bool named = n.named() && !damage;
    const Step step = damage ? Step::over : named ? visitor.enter(n) : Step::into;
    if (step == Step::stop) return;
    if (step == Step::into && table->end(i) > i + 1) {
      open.push_back(i);
      ++i;
      continue;
    }
    if (named) visitor.leave(n);
    i = table->end(i);
    // Climb out of every subtree that ends here.
    while (!open.empty() && table->end(open.back()) == i) {
      const Node done(table, open.back());
      open.pop_back();
      if (done.named()) visitor.leave(done);
    }
    if (open.empty()) return;
  }
}

}  // namespace jeq_rust::syntax
