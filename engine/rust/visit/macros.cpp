// Macro invocations in expressions, statements and patterns: format strings
// that build JSON, and the arguments walked like any other code.
#include "rust/syntax/macro_body.hpp"
#include "rust/syntax/strings.hpp"
#include "rust/visit/file_visitor.hpp"
#include "rust/visit/format_macros.hpp"

namespace jeq_rust::visit {

using jeq_schema::Edge;
using jeq_schema::EdgeKind;
using jeq_schema::Id;
using syntax::Node;

void FileVisitor::walk_macro(const Node& invocation) {
  const std::string_view name = syntax::macro_name(invocation);
  if (skipped_macro(name)) return;
  if (!macro_parser) macro_parser = std::make_unique<syntax::Parser>();
  const auto args = syntax::macro_arguments(invocation, *macro_parser);
  if (!args) return;

  if (const auto at = format_string_index(name); at && *at + 1 < args->exprs.size()) {
    const Node fmt = args->exprs[*at];
    const bool literal = fmt.is("string_literal") || fmt.is("raw_string_literal");
    const auto value = literal ? syntax::string_value(fmt) : std::nullopt;
    if (value && looks_structured(*value)) {
      const Id json = Id::capability("json");
      declare_capability(out, json);
      (void)out.edge(
          with_role(Edge(EdgeKind::Interpolates, parent(), json).attr("via", name).evidence(evidence(invocation.span()))));
    }
  }
  for (const Node& e : args->exprs) syntax::walk(e, *this);
}

}  // namespace jeq_rust::visit
