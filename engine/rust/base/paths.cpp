/*
 * Works on path texts alone: cuts off a parent, tests containment, joins, resolves dots and turns
 * a file path into a Rust module path. No state is kept between calls. The two functions that take
 * a path apart, module_prefix and resolve, collect components in a vector and glue them together
 * again with joined.
 */
#include "rust/base/paths.hpp"

#include <vector>

namespace jeq_rust::paths {
namespace {

template <class Part>
std::string joined(const std::vector<Part>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k) out += separator;
    out += parts[k];
  }
  return out;
}

}  // namespace

std::string parent_of(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return {};
  return std::string(path.substr(0, slash));
}

bool lies_under(std::string_view x, std::string_view dir) {
  // The size test makes the index valid and keeps a directory from lying under itself; the '/'
  // test keeps "srcx/a.rs" out of "src".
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
  // A view into path, shortened in place: "notes.txt.rs.rs" becomes "notes.txt".
  std::string_view& last = parts.back();
  while (last.ends_with(".rs")) last.remove_suffix(3);
  // For "lib.rs" this leaves no parts, so the result is "", the crate root.
  if (last == "lib" || last == "mod" || last == "main") parts.pop_back();
  return joined(parts, "::");
}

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
    // At i == size one last empty part is still read, then i passes the end.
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
  // Dots in base are kept as components, so a ".." from rel may remove one.
  if (!base.empty()) push_all(base, false);
  std::string r(rel);
  for (char& c : r)
    if (c == '\\') c = '/';
  push_all(r, true);
  return joined(parts, "/");
}

}  // namespace jeq_rust::paths
