/*
 * Turns an `allow` or `expect` attribute into its form, its lint paths and whether a reason was
 * given. silencing_of takes the reason from a `reason` item or from the raw source lines around
 * the attribute. breadth_of separately grades one joined lint path by exact match.
 */
#include "rust/visit/silencing.hpp"

#include "rust/syntax/attrs.hpp"

namespace jeq_rust::visit {
namespace {

bool plain_comment(std::string_view line) {
  const auto start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) return false;
  line.remove_prefix(start);
  return line.starts_with("//") && !line.starts_with("///") && !line.starts_with("//!");
}

// A `//` comment after the attribute on its line, or alone on the line
// directly above it, gives the reason that `reason = "..."` (Rust 1.81) gives.
bool explained_in_comment(const syntax::Node& attr) {
  constexpr auto npos = std::string_view::npos;
  const std::string_view text = attr.source()->text;
  const std::size_t eol = text.find('\n', attr.end_byte());
  if (plain_comment(text.substr(attr.end_byte(), eol == npos ? npos : eol - attr.end_byte()))) return true;
  if (attr.start_byte() == 0) return false;
  // For `// why`, a newline and then the attribute at byte 7, `above_end` is 6, `above` is npos
  // and `from` is 0, so the line read is `// why`.
  const std::size_t above_end = text.rfind('\n', attr.start_byte() - 1);
  // An `above_end` of 0 means the line above is empty, and the subtraction below would wrap round.
  if (above_end == npos || above_end == 0) return false;
  const std::size_t above = text.rfind('\n', above_end - 1);
  const std::size_t from = above == npos ? 0 : above + 1;
  return plain_comment(text.substr(from, above_end - from));
}

}  // namespace

std::optional<Silencing> silencing_of(const syntax::Node& attribute_item) {
  const syntax::Path path = syntax::attribute_path(attribute_item);
  Silencing s;
  if (path.is("allow")) s.form = "allow";
  else if (path.is("expect")) s.form = "expect";
  else return std::nullopt;
  s.documented = explained_in_comment(attribute_item);
  const auto items = syntax::nested_item_paths(attribute_item);
  // Without a readable item list the form still counts, with no lints.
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
