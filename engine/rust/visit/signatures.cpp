// Parameter and return types of functions and methods.
#include <algorithm>
#include <vector>

#include "rust/syntax/attrs.hpp"
#include "rust/syntax/exprs.hpp"
#include "rust/visit/file_visitor.hpp"
#include "rust/visit/type_text.hpp"

namespace jeq_rust::visit {

using jeq_schema::Edge;
using jeq_schema::EdgeKind;
using jeq_schema::Id;
using syntax::Node;

namespace {

// The bound name of an identifier pattern (`x`, `mut x`, `ref x`, `x @ p`);
// "_" for any other pattern.
std::string_view pattern_name(const Node& pattern) {
  const auto k = pattern.symbol();
  if (k == kind::identifier) return pattern.text();
  if (k == kind::mut_pattern || k == kind::ref_pattern || k == kind::captured_pattern) {
    for (const Node& c : pattern.named_children()) {
      if (c.is(kind::mutable_specifier) || c.is_comment()) continue;
      return pattern_name(c);
    }
  }
  return "_";
}

// The type parameters a signature can name: the function's own and those of
// the impl block or trait around it.
std::vector<std::string_view> generic_names(const Node& fn) {
  std::vector<std::string_view> out;
  const auto add = [&out](const Node& item) {
    if (const Node list = item.field("type_parameters"))
      for (const Node& p : list.named_children())
        if (p.is(kind::type_parameter)) out.push_back(p.field("name").text());
  };
  add(fn);
  if (const Node list = fn.parent(); list.is(kind::declaration_list))
    if (const Node owner = list.parent(); owner.is(kind::impl_item) || owner.is(kind::trait_item)) add(owner);
  return out;
}

}  // namespace

bool FileVisitor::names_string_error_alias(const Node& ty) const {
  const Node t = strip_layers(ty);
  if (!t.is(kind::generic_type) && !t.is(kind::type_identifier) && !t.is(kind::scoped_type_identifier)) return false;
  const auto segments = syntax::path_segments(t);
  if (!segments || segments->empty() || !package_facts.string_error_aliases.contains(std::string(segments->back())))
    return false;
  // The alias is the package's own only by a path of its own, or by the bare
  // name when the file imports that name from nowhere else.
  const std::string_view first = segments->front();
  if (segments->size() > 1) return first == "crate" || first == "self" || first == "super";
  const auto imports = package_facts.imports.find(path);
  if (imports == package_facts.imports.end()) return true;
  const auto it = imports->second.find(std::string(first));
  return it == imports->second.end() || it->second.starts_with("crate::") || it->second.starts_with("self::") ||
         it->second.starts_with("super::");
}

void FileVisitor::emit_signature(const Id& symbol, const Node& fn) {
  const auto generics = generic_names(fn);
  // A type that is one of them (`T`, `&mut S1`) is marked, being no package's type.
  const auto generic = [&generics](Edge edge, const Node& ty) {
    if (generics.empty()) return edge;
    const auto base = base_name(ty);
    if (base && std::ranges::find(generics, *base) != generics.end()) return std::move(edge).attr("generic", true);
    return edge;
  };
  const Node params = fn.field("parameters");
  std::size_t position = 0;  // counts every input, the receiver included
  if (!params.null()) {
    for (const Node& p : params.named_children()) {
      if (p.is(kind::attribute_item) || p.is_comment()) continue;
      const std::size_t at = position++;
      if (!p.is(kind::parameter)) continue;  // self_parameter and the rest
      const Node pattern = p.field("pattern");
      if (pattern.is(kind::self)) continue;  // `self: Box<Self>` is a receiver too
      const Node ty = p.field("type");
      if (ty.null()) continue;
      const Id to = type_node(ty);
      out.edge(generic(Edge(EdgeKind::Param, symbol, to)
                          .attr("name", pattern_name(pattern))
                          .attr("position", at)
                          .evidence(evidence(syntax::item_span(p))),
                      ty));
    }
  }
  if (const Node ret = fn.field("return_type"); !ret.null()) {
    const Id to = type_node(ret);
    Edge edge = generic(Edge(EdgeKind::Returns, symbol, to).evidence(evidence(ret.span())), ret);
    if (names_string_error_alias(ret)) edge = std::move(edge).attr("error", "String");
    out.edge(std::move(edge));
  }
}

}  // namespace jeq_rust::visit
