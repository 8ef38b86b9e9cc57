/*
 * Builds '/'-separated snapshot paths by plain text work, without asking a file system. join only
 * glues two texts, while resolve keeps a list of components so that ".." can take one back.
 */
#include "rust/manifest/paths.hpp"

#include <vector>

namespace jeq_rust::manifest {

std::string join(std::string_view dir, std::string_view rel) {
  while (rel.starts_with("./")) rel.remove_prefix(2);
  if (dir.empty()) return std::string(rel);
  while (dir.ends_with('/')) dir.remove_suffix(1);
  std::string out(dir);
  out += '/';
  out += rel;
  return out;
}

std::string resolve(std::string_view base, std::string_view rel) {
  std::vector<std::string> parts;
  auto push_all = [&parts](std::string_view text, bool dots) {
    std::size_t i = 0;
    while (i <= text.size()) {
      std::size_t j = text.find('/', i);
      if (j == std::string_view::npos) j = text.size();
      const auto part = text.substr(i, j - i);
      if (!dots)
        parts.emplace_back(part);
      else if (part.empty() || part == ".")
        ;
      else if (part == "..") {
        if (!parts.empty()) parts.pop_back();
      } else
        parts.emplace_back(part);
      i = j + 1;
    }
  };
  // The base goes in part by part as it stands, with no dot handling. An empty base is skipped
  // because it would add one empty part, and "a" would come out as "/a".
  if (!base.empty()) push_all(base, false);
  std::string r(rel);
  for (char& c : r)
    if (c == '\\') c = '/';
  push_all(r, true);
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  return out;
}

}  // namespace jeq_rust::manifest
