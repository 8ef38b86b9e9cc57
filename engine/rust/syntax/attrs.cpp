/*
 * Finds the attributes and doc comments that belong to an item and reads paths out of them. The
 * sibling scans go backwards from the item, pass over plain comments and end at another kind of
 * node. outer_attributes and item_first keep to that same rule, so item_span starts where the run
 * does. For an attribute's contents, attribute_of unwraps the item node, and read_nested scans the
 * argument tokens on behalf of both nested_paths and nested_item_paths.
 */
#include "rust/syntax/attrs.hpp"

#include <algorithm>

#include "rust/syntax/tokens.hpp"

namespace jeq_rust::syntax {

namespace {

bool attribute_like(const Node& n) { return n.is(kind::attribute_item) || n.is_outer_doc(); }

Node attribute_of(const Node& attribute_item) {
  Node found;
  attribute_item.each_named_child([&](const Node& c) {
    if (c.is(kind::attribute)) found = c;
    // Returning true asks for the next child, so the search ends once an attribute is found;
    // without one the result stays null.
    return found.null();
  });
  return found;
}

// An identifier or keyword token: `dead_code`, `r#type`, `crate`.
bool is_word(std::string_view t) {
  // The prefix is dropped for this check only. A segment stored from the token keeps it, as
  // `r#type`.
  if (t.starts_with("r#")) t.remove_prefix(2);
  if (t.empty() || (t[0] >= '0' && t[0] <= '9')) return false;
  return std::ranges::all_of(t, word_char);
}

}  // namespace

std::vector<Node> outer_attributes(const Node& item) {
  std::vector<Node> run;
  for (Node s = item.prev_sibling(); !s.null(); s = s.prev_sibling()) {
    if (attribute_like(s))
      run.push_back(s);
    else if (!s.is_comment())
      break;
  }
  // The scan met the nearest sibling first. Reversing must come before the node's own attributes
  // are added, as those already are in source order.
  std::ranges::reverse(run);
  item.each_named_child([&](const Node& c) {
    if (c.is(kind::attribute_item)) run.push_back(c);
    // Ends at the first child that is neither an attribute nor a comment, so only leading ones are
    // taken.
    return c.is(kind::attribute_item) || c.is_comment();
  });
  return run;
}

std::vector<Node> inner_attributes(const Node& container) {
  std::vector<Node> out;
  // No list: a module's or a file's inner attributes are looked for among all its items.
  container.each_named_child([&](const Node& c) {
    if (c.is(kind::inner_attribute_item)) out.push_back(c);
    return true;
  });
  return out;
}

Node item_first(const Node& item) {
  // A plain comment is passed over without moving first, so one standing above the topmost
  // attribute stays outside the span.
  for (Node s = item.prev_sibling(), first = item; ; s = s.prev_sibling()) {
    if (s.null()) return first;
    if (attribute_like(s))
      first = s;
    else if (!s.is_comment())
      return first;
  }
}

Span item_span(const Node& item) { return {item_first(item).start(), item.end()}; }

std::string Path::text() const {
  std::string out = leading_colon ? "::" : "";
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i) out += "::";
    out += segments[i];
  }
  return out;
}

bool Path::is(std::string_view single) const {
  return !leading_colon && segments.size() == 1 && segments[0] == single;
}

Path path_of(const Node& path_node) {
  Path p;
  // scoped_identifier nests to the left: walk down the "path" fields, then reverse.
  Node n = path_node;
  while (n.is(kind::scoped_identifier)) {
    p.segments.push_back(n.field("name").text());
    const Node left = n.field("path");
    if (left.null()) {
      // In `::std::env` the walk takes env, then reaches `::std`, which has no path field: that is
      // how the leading "::" shows.
      p.leading_colon = true;
      break;
    }
    n = left;
  }
  // After the break n is still a scoped_identifier whose name has been pushed; the check keeps it
  // from being added a second time.
  if (!n.is(kind::scoped_identifier) && !n.null()) p.segments.push_back(n.text());
  std::ranges::reverse(p.segments);
  return p;
}

Path attribute_path(const Node& attribute_item) {
  const Node attr = attribute_of(attribute_item);
  if (attr.null()) return {};
  for (const Node& c : attr.named_children())
    if (!c.is_comment()) return path_of(c);
  return {};
}

Node attribute_arguments(const Node& attribute_item) {
  const Node args = attribute_of(attribute_item).field("arguments");
  return args.is(kind::token_tree) ? args : Node{};
}

namespace {

// Index i runs between the delimiters, and end is the closing one. For `(a::b, not(test))` the
// first round stores a::b and steps over the comma; the second reads `not`, meets a token tree
// instead of a comma and stops, keeping `not` only if keep_stopped is set.
std::optional<std::vector<Path>> read_nested(const Node& attribute_item, bool keep_stopped) {
  const Node args = attribute_arguments(attribute_item);
  if (args.null()) return std::nullopt;
  std::vector<Node> tokens;
  for (const Node& c : args.children())
    if (!c.is_comment()) tokens.push_back(c);
  // Drop the delimiters.
  if (tokens.size() < 2) return std::vector<Path>{};
  const std::size_t end = tokens.size() - 1;
  std::vector<Path> out;
  std::size_t i = 1;
  while (i < end) {
    Path p;
    if (tokens[i].text() == "::") {
      p.leading_colon = true;
      ++i;
    }
    if (i >= end || tokens[i].is(kind::token_tree) || !is_word(tokens[i].text())) break;
    p.segments.push_back(tokens[i++].text());
    // A "::" is consumed only with a word after it. In `a::` it is left standing, and the comma
    // check below then ends the reading.
    while (i + 1 < end && tokens[i].text() == "::" && !tokens[i + 1].is(kind::token_tree) &&
           is_word(tokens[i + 1].text())) {
      p.segments.push_back(tokens[i + 1].text());
      i += 2;
    }
    if (i < end && tokens[i].text() != ",") {  // `not(test)`, `key = value`, `a::`
      if (keep_stopped) out.push_back(std::move(p));
      break;
    }
    out.push_back(std::move(p));
    ++i;  // the comma, or the end
  }
  return out;
}

}  // namespace

std::optional<std::vector<Path>> nested_paths(const Node& attribute_item) { return read_nested(attribute_item, false); }

std::optional<std::vector<Path>> nested_item_paths(const Node& attribute_item) {
  return read_nested(attribute_item, true);
}

}  // namespace jeq_rust::syntax
