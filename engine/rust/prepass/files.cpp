#include "rust/prepass/files.hpp"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "rust/extract/paths.hpp"

namespace jeq_rust::prepass {

std::vector<ListedFile> files_of(const jeq_vfs::Vfs& snapshot, const std::vector<SourceRoot>& roots,
                                 const std::vector<std::string>& nested) {
  std::vector<ListedFile> out;
  std::unordered_set<std::string_view> listed;
  for (const SourceRoot& root : roots) {
    for (std::string_view path : snapshot.under(root.dir)) {
      if (!path.ends_with(".rs")) continue;
      if (std::ranges::any_of(nested, [path](const std::string& d) { return extract::lies_under(path, d); }))
        continue;
      if (!listed.insert(path).second) continue;
      out.push_back({root.dir, root.test, std::string(path)});
    }
  }
  return out;
}

Parsed parse_package_watched(const jeq_vfs::Vfs& snapshot, const std::vector<SourceRoot>& roots,
                             const std::vector<std::string>& nested, const std::function<void()>& on_file) {
  Parsed out;
  syntax::Parser parser;
  for (auto& listed : files_of(snapshot, roots, nested)) {
    const auto text = snapshot.read(listed.path);
    if (!text) continue;
    on_file();
    auto tree = parser.parse(*text);
    if (!tree) {
      out.failures.push_back(fmt::format("{}: {}", listed.path, tree.error()));
      continue;
    }
    std::string prefix = extract::module_prefix(listed.root, listed.path);
    out.files.push_back({std::move(listed.path), std::move(*tree), std::move(prefix), listed.test});
  }
  return out;
}

}  // namespace jeq_rust::prepass
