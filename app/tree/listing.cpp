/*
 * Reads ls-tree lines of the form "100644 blob ID<tab>src/a.rs" into a map from path to blob id.
 * One bad line discards everything, since a partial listing would make committed files look added.
 */
#include "app/tree/listing.hpp"

#include <vector>

#include "app/tree/source.hpp"

namespace app_lib::tree {

std::optional<Listing> parse_listing(std::string_view output) {
  Listing listing;
  std::size_t i = 0;
  while (i < output.size()) {
    std::size_t j = output.find('\n', i);
    if (j == std::string_view::npos) j = output.size();
    std::string_view line = output.substr(i, j - i);
    // Steps past the newline, so a final one adds no empty line; an empty line elsewhere has no
    // tab and fails.
    i = j + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return std::nullopt;
    std::string_view meta = line.substr(0, tab), path = line.substr(tab + 1);
    std::vector<std::string_view> fields;
    std::size_t k = 0;
    while (k < meta.size()) {
      while (k < meta.size() && (meta[k] == ' ' || meta[k] == '\t')) ++k;
      std::size_t start = k;
      while (k < meta.size() && meta[k] != ' ' && meta[k] != '\t') ++k;
      if (k > start) fields.push_back(meta.substr(start, k - start));
    }
    if (fields.size() < 3) return std::nullopt;
    // Other object types, such as the commit entry of a submodule, are well-formed but skipped.
    if (fields[1] == "blob" && is_source(path)) listing[std::string(path)] = std::string(fields[2]);
  }
  return listing;
}

}  // namespace app_lib::tree
