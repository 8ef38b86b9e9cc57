// Macro invocations in expressions, statements and patterns: format strings
// that build JSON, and the arguments walked like any other code.
#include "rust/syntax/macro_body.hpp"
#include "rust/syntax/strings.hpp"
#include "rust/syntax/tokens.hpp"
#include "rust/visit/call_paths.hpp"
#include "rust/visit/file_visitor.hpp"
#include "rust/visit/format_macros.hpp"

namespace jeq_rust::visit {

using jeq_schema::Edge;
using jeq_schema::EdgeKind;
using jeq_schema::Id;
using syntax::Node;

namespace {

// Macros among items (a module, impl, trait or extern body) are not lists of
// expressions; their bodies may be items (walk_macro_items).
bool in_item_position(const Node& invocation) {
  Node p = invocation.parent();
  if (p.is(kind::expression_statement)) p = p.parent();  // `m!();`
  return p.is(kind::source_file) || p.is(kind::declaration_list);
}

// A macro standing for a type: `-> m!()`, `Vec<m!()>`, `let x: m!()`.
bool in_type_position(const Node& invocation) {
  const Node p = invocation.parent();
  if (!p) return false;
  const auto k = p.symbol();
  if (k == kind::type_arguments || k == kind::reference_type || k == kind::pointer_type || k == kind::array_type ||
      k == kind::tuple_type || k == kind::bounded_type || k == kind::type_binding)
    return true;
  const std::string_view f = invocation.field_name();
  return f == "type" || f == "return_type" || (k == kind::array_type && f == "element");
}

// The sibling before node in its token tree, comments skipped.
Node token_before(const Node& node) {
  Node p = node.prev_sibling();
  while (p.is_comment()) p = p.prev_sibling();
  return p;
}

bool is_word(const Node& token) {
  const std::string_view t = token.text();
  return !token.has_children() && !t.empty() && syntax::word_char(t.front());
}

// Whether a `(` group in a body may be the arguments of a call the walk
// writes a fact at: a call of one of the package's functions or of a path
// classify sorts, or a method the package defines or `arg`/`args`. A group
// after anything but a word is no call the walk names (`(a, b)`, `f()(x)`),
// or one read conservatively (`f::<Vec<T>>(x)`); the path before it is read from
// the words and `::` before it, as the parsed call's callee would be.
bool may_call(const Node& group, const prepass::PackageFacts& facts, const prepass::AliasMap& aliases) {
  Node at = token_before(group);
  if (at.null() || at.is(kind::token_tree)) return false;
  // `>` and `>>` may close a turbofish; `:` and `::` may split a path.
  if (!is_word(at)) return at.text().ends_with('>') || at.text().ends_with(':');
  // Read as a method too: a literal such as `0.` may have taken the dot of `x.0.arg(y)`.
  const std::string_view name = at.text();
  if (name == "arg" || name == "args" || facts.defined.contains(name)) return true;
  Node before = token_before(at);
  if (before.text() == ".") return false;
  std::string path(name);
  while (before.text() == "::") {
    const Node segment = token_before(before);
    if (!is_word(segment)) return true;  // `<T as Tr>::f`, `::std::f`
    path.insert(0, std::string(segment.text()) + "::");
    before = token_before(segment);
  }
  if (before.text() == ":") return true;
  const ResolvedPath r = resolve_path(path, aliases);
  return facts.defined.contains(r.bare) || classify(r.path) != CallClass::none;
}

// The walk writes facts only at calls, macros, `let`, `match`, `unsafe`
// blocks and the items it stops at (dispatch.cpp, expressions.cpp), and a
// format macro at a format string that looks like JSON: a body with no token
// that could begin one of them writes nothing however it parses, so it is not
// parsed at all. Words and punctuation are read as the body's token tree
// holds them; a run of punctuation may hold the `!` or `#` of a macro or an
// attribute. A body whose `(` groups are all calls that write nothing still
// falls back to being read as items when it is no list of expressions, so
// it is parsed if that reading would be tried.
bool may_write(const Node& invocation, const prepass::PackageFacts& facts, const prepass::AliasMap& aliases) {
  Node body;
  for (const Node& c : invocation.named_children())
    if (c.is(kind::token_tree)) {
      body = c;
      break;
    }
  if (!body || body.has_error()) return true;
  const bool format = format_string_index(syntax::macro_name(invocation)).has_value();
  bool groups = false;  // `(` groups that are no such call
  const auto& table = *body.table();
  for (std::uint32_t i = body.index() + 1; i < table.end(body.index());) {
    const Node n(body.table(), i);
    const auto k = n.symbol();
    if (k == kind::string_literal || k == kind::raw_string_literal || k == kind::char_literal || n.is_comment()) {
      if (format && k != kind::char_literal)
        if (const auto value = syntax::string_value(n); value && looks_structured(*value)) return true;
      i = table.end(i);
      continue;
    }
    ++i;
    if (k == kind::token_tree) {
      if (n.text().starts_with('(')) {
        if (may_call(n, facts, aliases)) return true;
        groups = true;
      }
      continue;
    }
    if (n.has_children()) continue;
    const std::string_view t = n.text();
    if (t.find_first_of("!#$") != std::string_view::npos) return true;
    for (const std::string_view word : {"let", "match", "unsafe", "fn", "impl", "trait", "struct", "enum", "const",
                                        "static", "mod", "use"})
      if (t == word) return true;
  }
  return groups && syntax::body_mentions(invocation, syntax::item_words, "!#");
}

// Nested macro bodies are walked recursively, one level of C++ stack per
// level of nesting: what each level keeps is only its parsed body, the rest
// runs in functions that have returned before the walk goes deeper.
[[gnu::noinline]] std::optional<syntax::MacroArgs> parse_arguments(const Node& invocation,
                                                                   std::unique_ptr<syntax::Parser>& parser) {
  if (in_item_position(invocation) || in_type_position(invocation)) return std::nullopt;
  if (skipped_macro(syntax::macro_name(invocation))) return std::nullopt;
  if (!parser) parser = std::make_unique<syntax::Parser>();
  return syntax::macro_arguments(invocation, *parser);
}

}  // namespace

[[gnu::noinline]] void FileVisitor::note_interpolation(const Node& invocation, const std::vector<Node>& args) {
  const std::string_view name = syntax::macro_name(invocation);
  const auto at = format_string_index(name);
  if (!at || *at + 1 >= args.size()) return;
  const Node fmt = args[*at];
  const bool literal = fmt.is(kind::string_literal) || fmt.is(kind::raw_string_literal);
  const auto value = literal ? syntax::string_value(fmt) : std::nullopt;
  if (!value || !looks_structured(*value)) return;
  const Id json = Id::capability("json");
  declare_capability(out, json);
  out.edge(with_role(Edge(EdgeKind::Interpolates, parent(), json).attr("via", name).evidence(evidence(invocation.span()))));
}

// A body among items or statements that is no list of expressions may be
// items: read as if written in the macro's place.
[[gnu::noinline]] void FileVisitor::walk_macro_items(const Node& invocation) {
  // Facts are written at items, macros and attributes (`#[doc = f()]` holds a call).
  if (!syntax::body_mentions(invocation, syntax::item_words, "#") && !syntax::body_mentions_bang(invocation)) return;
  if (!macro_parser) macro_parser = std::make_unique<syntax::Parser>();
  for (const syntax::MacroItems* piece : syntax::items_in_macro(invocation, *macro_parser, *macros))
    for (const Node& item : piece->items) syntax::walk(item, *this);
}

void FileVisitor::walk_macro(const Node& invocation) {
  if (!may_write(invocation, package_facts, aliases)) return;
  auto args = parse_arguments(invocation, macro_parser);
  if (!args) {
    walk_macro_items(invocation);
    return;
  }
  note_interpolation(invocation, args->exprs);
  for (const Node& e : args->exprs) syntax::walk(e, *this);
}

}  // namespace jeq_rust::visit
