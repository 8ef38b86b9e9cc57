#include "rust/visit/silencing.hpp"

#include "rust/syntax/attrs.hpp"

namespace jeq_rust::visit {

std::optional<Silencing> silencing_of(const syntax::Node& attribute_item) {
  const syntax::Path path = syntax::attribute_path(attribute_item);
  Silencing s;
  if (path.is("allow")) s.form = "allow";
  else if (path.is("expect")) s.form = "expect";
  else return std::nullopt;
  const auto items = syntax::nested_item_paths(attribute_item);
  if (!items) return s;
  for (const auto& item : *items) {
    std::string name;
    for (const auto& seg : item.segments) {
      if (!name.empty()) name += "::";
      name += seg;
    }
    if (name == "reason") {
      s.documented = true;
      continue;
    }
    s.lints.push_back(std::move(name));
  }
  return s;
}

std::string_view breadth_of(std::string_view lint) {
  return lint == "all" || lint == "warnings" || lint == "clippy::all" ? "broad" : "named";
}

}  // namespace jeq_rust::visit
