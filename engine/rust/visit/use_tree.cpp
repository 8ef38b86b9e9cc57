/*
 * Flattens a `use` tree by depth-first recursion over one shared prefix: a branch pushes its
 * segments, emits or descends, then pops exactly what it pushed, so its siblings start from the
 * same prefix.
 */
#include "rust/visit/use_tree.hpp"

#include "rust/syntax/attrs.hpp"

namespace jeq_rust::visit {

using syntax::Node;

namespace {

// Pushes the segments of a path node; returns how many it pushed.
std::size_t push_path(const Node& path, std::vector<std::string>& prefix) {
  if (path.null()) return 0;
  const syntax::Path p = syntax::path_of(path);
  for (const auto seg : p.segments) prefix.emplace_back(seg);
  return p.segments.size();
}

// n must not exceed the prefix length, or the unsigned subtraction wraps.
void pop(std::vector<std::string>& prefix, std::size_t n) { prefix.resize(prefix.size() - n); }

}  // namespace

void use_leaves(const Node& tree, std::vector<std::string>& prefix, std::vector<std::vector<std::string>>& leaves) {
  const auto k = tree.symbol();
  if (k == kind::use_as_clause) {
    use_leaves(tree.field("path"), prefix, leaves);
  } else if (k == kind::use_wildcard) {
    // A bare `*` has no path child, so n stays 0 and the leaf is the prefix plus `*`.
    std::size_t n = 0;
    for (const Node& c : tree.named_children())
      if (!c.is_comment()) n += push_path(c, prefix);
    // Copied so that `*` never enters the shared prefix.
    auto leaf = prefix;
    leaf.emplace_back("*");
    leaves.push_back(std::move(leaf));
    pop(prefix, n);
  } else if (k == kind::scoped_use_list) {
    const std::size_t n = push_path(tree.field("path"), prefix);
    use_leaves(tree.field("list"), prefix, leaves);
    pop(prefix, n);
  } else if (k == kind::use_list) {
    for (const Node& c : tree.named_children())
      if (!c.is_comment()) use_leaves(c, prefix, leaves);
  } else if (!tree.null()) {
    // A path: identifier, scoped_identifier, self, crate, super.
    const std::size_t n = push_path(tree, prefix);
    if (n > 0) leaves.push_back(prefix);
    pop(prefix, n);
  }
}

}  // namespace jeq_rust::visit
