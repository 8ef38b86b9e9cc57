/*
 * Sorts macros by exact name and tells JSON-like text by a plain substring search, without parsing
 * either.
 */
#include "rust/visit/format_macros.hpp"

namespace jeq_rust::visit {

bool skipped_macro(std::string_view name) {
  for (const std::string_view s : {"quote", "cfg_if", "matches", "include_str", "quote_spanned", "include_bytes"})
    if (name == s) return true;
  return false;
}

std::optional<std::size_t> format_string_index(std::string_view name) {
  for (const std::string_view s : {"print", "eprint", "println", "eprintln", "format"})
    if (name == s) return 0;
  if (name == "write" || name == "writeln") return 1;
  return std::nullopt;
}

bool looks_structured(std::string_view text) {
  // `{"a": 1}` matches at `":`; two spaces or a tab before the colon match neither search.
  return text.find("\":") != std::string_view::npos || text.find("\" :") != std::string_view::npos;
}

}  // namespace jeq_rust::visit
