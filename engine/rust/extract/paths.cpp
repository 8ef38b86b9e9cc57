/*
 * Works on '/'-separated paths as plain text, without touching the file system, so results depend
 * on the strings alone.
 */
#include "rust/extract/paths.hpp"

#include <vector>

namespace jeq_rust::extract {

std::string parent_of(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return {};
  return std::string(path.substr(0, slash));
}

bool lies_under(std::string_view x, std::string_view dir) {
  // The byte after dir must be '/', so "src2/a.rs" does not lie under "src", and a non-empty dir
  // does not lie under itself.
  return dir.empty() || (x.size() > dir.size() && x.starts_with(dir) && x[dir.size()] == '/');
}

std::string module_prefix(std::string_view root, std::string_view path) {
  if (!(path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/')) return {};
  const auto rest = path.substr(root.size() + 1);
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  for (;;) {
    const auto j = rest.find('/', i);
    parts.push_back(rest.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i));
    if (j == std::string_view::npos) break;
    i = j + 1;
  }
  std::string_view& last = parts.back();
  while (last.ends_with(".rs")) last.remove_suffix(3);
  // Tested once the suffix is off: "net/mod.rs" leaves "net", while "lib.rs" directly in the root
  // leaves no parts and so "".
  if (last == "lib" || last == "mod" || last == "main") parts.pop_back();
  std::string out;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k) out += "::";
    out += parts[k];
  }
  return out;
}

}  // namespace jeq_rust::extract
