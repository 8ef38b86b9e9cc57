#include "rust/syntax/node.hpp"

#include <algorithm>

namespace jeq_rust::syntax {

std::string_view Node::kind() const { return null() ? std::string_view{} : ts_node_type(raw_); }

bool Node::is_comment() const {
  const auto k = kind();
  return k == "line_comment" || k == "block_comment";
}

bool Node::is_outer_doc() const { return is_comment() && !field("outer").null(); }

std::string_view Node::text() const {
  if (null()) return {};
  const std::string_view all = source_->text;
  const auto b = start_byte(), e = end_byte();
  if (b > all.size() || e < b) return {};
  return all.substr(b, e - b);
}

namespace {

Point in_origin(const Source& piece, std::uint32_t byte) {
  const std::int64_t at = std::int64_t(byte) + piece.shift;
  return piece.origin->lines.at_byte(static_cast<std::uint32_t>(std::max<std::int64_t>(at, 0)));
}

}  // namespace

Point Node::start() const {
  if (source_->origin) return in_origin(*source_, start_byte());
  const TSPoint p = ts_node_start_point(raw_);
  return source_->lines.at(p.row, p.column);
}

Point Node::end() const {
  if (source_->origin) return in_origin(*source_, end_byte());
  const TSPoint p = ts_node_end_point(raw_);
  return source_->lines.at(p.row, p.column);
}

std::vector<Node> Node::children() const {
  std::vector<Node> out;
  const auto n = child_count();
  out.reserve(n);
  TSTreeCursor c = ts_tree_cursor_new(raw_);
  if (ts_tree_cursor_goto_first_child(&c)) {
    do out.push_back(wrap(ts_tree_cursor_current_node(&c)));
    while (ts_tree_cursor_goto_next_sibling(&c));
  }
  ts_tree_cursor_delete(&c);
  return out;
}

std::vector<Node> Node::named_children() const {
  std::vector<Node> out;
  TSTreeCursor c = ts_tree_cursor_new(raw_);
  if (ts_tree_cursor_goto_first_child(&c)) {
    do {
      const TSNode n = ts_tree_cursor_current_node(&c);
      if (ts_node_is_named(n)) out.push_back(wrap(n));
    } while (ts_tree_cursor_goto_next_sibling(&c));
  }
  ts_tree_cursor_delete(&c);
  return out;
}

Node Node::field(std::string_view name) const {
  if (null()) return {};
  return wrap(ts_node_child_by_field_name(raw_, name.data(), static_cast<std::uint32_t>(name.size())));
}

std::vector<Node> Node::fields(std::string_view name) const {
  std::vector<Node> out;
  if (null()) return out;
  TSTreeCursor c = ts_tree_cursor_new(raw_);
  if (ts_tree_cursor_goto_first_child(&c)) {
    do {
      const char* f = ts_tree_cursor_current_field_name(&c);
      if (f && name == f) out.push_back(wrap(ts_tree_cursor_current_node(&c)));
    } while (ts_tree_cursor_goto_next_sibling(&c));
  }
  ts_tree_cursor_delete(&c);
  return out;
}

bool Node::has_token(std::string_view token) const {
  for (const Node& c : children())
    if (c.text() == token) return true;
  return false;
}

}  // namespace jeq_rust::syntax
