#include "rust/syntax/macro_body.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace jeq_rust::syntax {
namespace {

constexpr std::string_view wrapper_head = "fn __m(){__a(";
constexpr std::string_view wrapper_tail = "\n);}";  // the line end closes a trailing `//` comment

Node body_of(const Node& invocation) {
  for (const Node& c : invocation.named_children())
    if (c.is(kind::token_tree)) return c;
  return {};
}

// The `arguments` node of `fn __m(){__a(…);}`, or null when the piece has any other shape.
Node wrapper_arguments(const Node& root) {
  if (root.named_count() != 1) return {};
  const Node body = root.named_child(0).field("body");
  if (!body || body.named_count() != 1) return {};
  const Node stmt = body.named_child(0);
  const Node call = stmt.is(kind::expression_statement) ? stmt.named_child(0) : Node{};
  if (!call.is(kind::call_expression) || call.field("function").text() != "__a") return {};
  return call.field("arguments");
}

}  // namespace

std::string_view macro_name(const Node& invocation) {
  const Node path = invocation.field("macro");
  if (path.is(kind::scoped_identifier)) return path.field("name").text();
  return path.text();
}

std::optional<MacroArgs> macro_arguments(const Node& invocation, Parser& parser) {
  const Node delimited = body_of(invocation);
  if (!delimited || delimited.end_byte() < delimited.start_byte() + 2) return std::nullopt;
  const std::string_view inner = delimited.text().substr(1, delimited.text().size() - 2);
  const Source& source = *invocation.source();
  const std::uint32_t depth = source.depth + invocation.depth();
  if (depth >= max_depth) return std::nullopt;

  std::string text;
  text.reserve(wrapper_head.size() + inner.size() + wrapper_tail.size());
  text.append(wrapper_head).append(inner).append(wrapper_tail);
  const std::int64_t shift = std::int64_t(delimited.start_byte()) + 1 - std::int64_t(wrapper_head.size());
  auto tree = parser.parse_piece(std::make_unique<Source>(std::move(text), source, shift, depth));
  if (!tree || tree->root().has_error() || !find_failure(*tree).empty()) return std::nullopt;

  const Node args = wrapper_arguments(tree->root());
  if (!args) return std::nullopt;
  MacroArgs out{std::move(*tree), {}};
  for (const Node& c : args.named_children())
    if (!c.is(kind::attribute_item) && !c.is_comment()) out.exprs.push_back(c);
  return out;
}

}  // namespace jeq_rust::syntax
