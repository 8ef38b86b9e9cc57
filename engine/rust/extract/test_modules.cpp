/*
 * Finds the files that hold test code because of a declaration elsewhere and sets their test flag.
 * A walk over each file's module items yields extensionless module paths such as "src/net/tests";
 * once the whole package is collected, every file path is matched against that list. Inline
 * modules pass their test mark down to what they contain.
 */
#include "rust/extract/test_modules.hpp"

#include <algorithm>
#include <string_view>

#include "rust/base/paths.hpp"
#include "rust/syntax/attrs.hpp"
#include "rust/visit/test_attr.hpp"

namespace jeq_rust::extract {

using syntax::Node;

namespace {

// The mark may stand before the module or, for an inline one, inside its body as an inner
// attribute, so both places are searched.
bool marked_test(const Node& mod) {
  std::vector<Node> attrs = syntax::outer_attributes(mod);
  if (const Node body = mod.field("body"))
    for (const Node& a : syntax::inner_attributes(body)) attrs.push_back(a);
  return std::ranges::any_of(attrs, [](const Node& a) {
    return (a.is(kind::attribute_item) || a.is(kind::inner_attribute_item)) && visit::is_cfg_test_attr(a);
  });
}

// The module directories (as "dir/name", no extension) of the test modules
// declared among the items of `list`, whose own module directory is `dir`.
void declared_tests(const Node& list, const std::string& dir, bool test, std::vector<std::string>& out) {
  for (const Node& item : list.named_children()) {
    if (!item.is(kind::mod_item)) continue;
    const std::string name(item.field("name").text());
    // Inline modules add a path step: `mod c;` within `mod b { }` under "src/a" gives "src/a/b/c".
    const std::string here = dir.empty() ? name : dir + "/" + name;
    const bool t = test || marked_test(item);
    if (const Node body = item.field("body"))
      declared_tests(body, here, t, out);
    else if (t)
      out.push_back(here);
  }
}

}  // namespace

std::vector<std::string> declared_test_modules(const prepass::ParsedFile& f, const std::vector<std::string>& crate_roots) {
  const std::string parent = paths::parent_of(f.path);
  // Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole path is the name.
  const std::string_view name = std::string_view(f.path).substr(f.path.rfind('/') + 1);
  // mod.rs and crate roots hold the module of their directory; a.rs the module of a/.
  const bool owns_dir = name == "mod.rs" || name == "lib.rs" || name == "main.rs" ||
                        std::ranges::find(crate_roots, f.path) != crate_roots.end();
  // Cuts the three characters of ".rs": "src/net.rs" becomes "src/net".
  const std::string dir = owns_dir ? parent : f.path.substr(0, f.path.size() - 3);
  std::vector<std::string> modules;
  declared_tests(f.tree.root(), dir, false, modules);
  return modules;
}

bool in_test_module(std::string_view path, const std::vector<std::string>& modules) {
  return std::ranges::any_of(modules, [path](const std::string& m) {
    // The length test makes the match exact: "src/tests" takes "src/tests.rs" but not
    // "src/tests_util.rs".
    return (path.size() == m.size() + 3 && path.starts_with(m) && path.ends_with(".rs")) || paths::lies_under(path, m);
  });
}

void mark_test_modules(std::vector<prepass::ParsedFile>& files, const std::vector<std::string>& crate_roots) {
  std::vector<std::string> modules;
  // Collecting ends before marking starts, since a declaring file may come after the file it
  // names.
  for (const auto& f : files)
    for (auto& m : declared_test_modules(f, crate_roots)) modules.push_back(std::move(m));
  if (modules.empty()) return;
  for (auto& f : files)
    if (in_test_module(f.path, modules)) f.test = true;
}

}  // namespace jeq_rust::extract
