/*
 * Finds which type parameters of an impl occur in its self type and whether they carry a `Send` or
 * `Sync` bound. params_in_self_type supplies the names that thread_bound_on_all then checks one by
 * one, in the parameter list and in the `where` clause. Names are compared as printed text, not
 * resolved.
 */
#include "rust/visit/thread_bounds.hpp"

#include <algorithm>
#include <string_view>

#include "rust/syntax/tokens.hpp"
#include "rust/visit/type_text.hpp"

namespace jeq_rust::visit {

using syntax::Node;

namespace {

// Bytes from 0x80 up count as word characters, so a name such as `Ä` stays whole. Callers cast to
// unsigned char, as a negative char would fail this test.
bool word_char(unsigned char c) {
  return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
}

// Splitting into whole words keeps `T` from being found inside `Tree`.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && !word_char(static_cast<unsigned char>(text[i]))) ++i;
    const std::size_t start = i;
    while (i < text.size() && word_char(static_cast<unsigned char>(text[i]))) ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

// The type parameters of an impl, as `type_parameter` nodes.
std::vector<Node> type_params(const Node& impl) {
  std::vector<Node> out;
  const Node list = impl.field("type_parameters");
  if (list.null()) return out;
  for (const Node& p : list.named_children())
    if (p.is(kind::type_parameter)) out.push_back(p);
  return out;
}

bool thread_bound(const Node& impl, std::string_view name) {
  for (const Node& p : type_params(impl))
    if (p.field("name").text() == name && is_thread_bound(p.field("bounds"))) return true;
  for (const Node& c : impl.named_children()) {
    if (!c.is(kind::where_clause)) continue;
    for (const Node& pred : c.named_children()) {
      if (!pred.is(kind::where_predicate)) continue;
      Node left = pred.field("left");
      if (left.is(kind::higher_ranked_trait_bound)) left = left.field("type");  // `for<'a> T: Send`
      // The left side must print as exactly the name: `Ptr<T>: Sync` prints as `Ptr<T>` and says
      // nothing about `T`.
      if (syntax::print_tokens(left, syntax::Spacing::compact) == name &&
          is_thread_bound(pred.field("bounds")))
        return true;
    }
  }
  return false;
}

}  // namespace

std::vector<std::string> params_in_self_type(const Node& impl) {
  const std::string printed = syntax::print_tokens(impl.field("type"));
  const auto pieces = words(printed);
  std::vector<std::string> out;
  for (const Node& p : type_params(impl)) {
    const std::string_view name = p.field("name").text();
    if (std::ranges::find(pieces, name) != pieces.end()) out.emplace_back(name);
  }
  return out;
}

bool thread_bound_on_all(const Node& impl, const std::vector<std::string>& names) {
  // An empty list gives true, as for an impl whose self type names no type parameter.
  return std::ranges::all_of(names, [&](const std::string& n) { return thread_bound(impl, n); });
}

bool is_thread_bound(const Node& bounds) {
  if (bounds.null()) return false;
  for (Node b : bounds.named_children()) {
    // `?Send` and `for<'a> Send` still name the trait.
    if (b.is(kind::removed_trait_bound) || b.is(kind::higher_ranked_trait_bound)) {
      const Node inner = b.is(kind::removed_trait_bound) ? b.named_child(0) : b.field("type");
      if (!inner.null()) b = inner;
    }
    // Only the last segment counts, so `std::marker::Send` matches like `Send`. One match among
    // several bounds is enough.
    const auto seg = last_segment(b);
    if (seg && (*seg == "Send" || *seg == "Sync")) return true;
  }
  return false;
}

}  // namespace jeq_rust::visit
