/*
 * Stores a syntax tree as a flat array of records in preorder and answers navigation queries over
 * it. A node is a table pointer plus an index, and its children are found by starting at the next
 * index and hopping over whole subtrees. Start offsets are packed relative to a block base, with a
 * sorted side list for those that do not fit.
 */
#include "rust/syntax/node.hpp"

#include <algorithm>

namespace jeq_rust::syntax {

bool Records::reserve(std::uint32_t capacity) {
  // When realloc fails, the old buffer, its size and its capacity stay as they were, so the
  // records remain readable.
  void* grown = std::realloc(data_, std::size_t(capacity) * sizeof(NodeRecord));
  if (!grown && capacity > 0) return false;
  data_ = static_cast<NodeRecord*>(grown);
  capacity_ = capacity;
  return true;
}

bool Records::resize(std::uint32_t size) {
  // Growing by half keeps repeated appends cheap: at capacity 100, a request for 101 reserves 150.
  // Added records are left uninitialised.
  if (size > capacity_ && !reserve(std::max(size, capacity_ + capacity_ / 2))) return false;
  size_ = size;
  return true;
}

void Records::shrink_to_fit() {
  // A failed shrink can be ignored because the larger buffer is still valid.
  if (capacity_ > size_ && size_ > 0) (void)reserve(size_);
}

// Call in ascending index order: a block's first node sets the base the others subtract, and the
// appended wide entries must stay sorted for the binary search in wide().
void NodeTable::put_start(std::uint32_t i, std::uint32_t start) {
  if (i % JEQ_BLOCK == 0) {
    block_starts.resize(i / JEQ_BLOCK + 1);
    block_starts[i / JEQ_BLOCK] = start;
  }
  const std::uint32_t base = block_starts[i / JEQ_BLOCK];
  const std::uint16_t tail = nodes[i].start & JEQ_TAIL;
  if (start >= base && start - base < JEQ_WIDE_START) {
    nodes[i].start = static_cast<std::uint16_t>(tail | (start - base));
    return;
  }
  // The offset bits hold JEQ_WIDE_START as a marker, also when start lies before the base.
  nodes[i].start = static_cast<std::uint16_t>(tail | JEQ_WIDE_START);
  wide_start.push_back({i, start});
}

std::uint32_t NodeTable::wide(const std::vector<jeq_wide>& values, std::uint32_t i) {
  const auto it = std::ranges::lower_bound(values, i, {}, &jeq_wide::index);
  return it != values.end() && it->index == i ? it->value : 0;
}

std::uint32_t NodeTable::prev_sibling(std::uint32_t i) const {
  const std::uint32_t p = parent(i);
  if (p == no_node || i == p + 1) return no_node;
  // The node just before ends the previous sibling's subtree.
  std::uint32_t s = i - 1;
  while (parent(s) != p) s = parent(s);
  return s;
}

bool Node::is_comment() const {
  const auto k = symbol();
  return k == kind::line_comment || k == kind::block_comment;
}

bool Node::is_outer_doc() const { return is_comment() && !field("outer").null(); }

std::string_view Node::text() const {
  if (null()) return {};
  const std::string_view all = table_->source->text;
  const auto b = start_byte(), e = end_byte();
  if (b > all.size() || e < b) return {};
  return all.substr(b, e - b);
}

Point Node::point(std::uint32_t byte) const {
  const Source& s = *table_->source;
  if (!s.origin) return s.lines.at_byte(byte);
  // With a 13-byte wrapper head and a body opening at byte 100, shift is 88, so piece byte 13 maps
  // to 101. Head bytes can map below zero, hence the clamp.
  const std::int64_t at = std::int64_t(byte) + s.shift;
  return s.origin->lines.at_byte(static_cast<std::uint32_t>(std::max<std::int64_t>(at, 0)));
}

std::uint32_t Node::depth() const {
  std::uint32_t d = 0;
  for (std::uint32_t p = null() ? no_node : table_->parent(index_); p != no_node; p = table_->parent(p)) ++d;
  return d;
}

std::uint32_t Node::child_count() const {
  std::uint32_t n = 0;
  for (std::uint32_t c = index_ + 1, e = children_end(); c < e; c = after(c)) ++n;
  return n;
}

// Scans from the first child on each call, so loops over all children are cheaper through
// children().
Node Node::child(std::uint32_t i) const {
  for (std::uint32_t c = index_ + 1, e = children_end(); c < e; c = after(c))
    if (i-- == 0) return Node(table_, c);
  return {};
}

std::vector<Node> Node::children() const {
  std::vector<Node> out;
  for (std::uint32_t c = index_ + 1, e = children_end(); c < e; c = after(c)) out.emplace_back(table_, c);
  return out;
}

std::uint32_t Node::named_count() const {
  std::uint32_t named = 0;
  for (std::uint32_t c = index_ + 1, e = children_end(); c < e; c = after(c))
    named += table_->named(c);
  return named;
}

Node Node::named_child(std::uint32_t k) const {
  for (std::uint32_t c = index_ + 1, e = children_end(); c < e; c = after(c))
    if (table_->named(c) && k-- == 0) return Node(table_, c);
  return {};
}

std::vector<Node> Node::named_children() const {
  std::vector<Node> out;
  each_named_child([&out](const Node& c) {
    out.push_back(c);
    return true;
  });
  return out;
}

Node Node::field(std::string_view name) const {
  const std::uint16_t id = field_id(name);
  if (id == 0) return {};
  for (std::uint32_t c = index_ + 1, e = children_end(); c < e; c = after(c))
    if (table_->field(c) == id) return Node(table_, c);
  return {};
}

std::vector<Node> Node::fields(std::string_view name) const {
  std::vector<Node> out;
  const std::uint16_t id = field_id(name);
  if (id == 0) return out;
  for (std::uint32_t c = index_ + 1, e = children_end(); c < e; c = after(c))
    if (table_->field(c) == id) out.emplace_back(table_, c);
  return out;
}

// Compares direct children by text, named ones included.
bool Node::has_token(std::string_view token) const {
  for (std::uint32_t c = index_ + 1, e = children_end(); c < e; c = after(c))
    if (Node(table_, c).text() == token) return true;
  return false;
}

}  // namespace jeq_rust::syntax
