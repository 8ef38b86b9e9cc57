/*
 * Collects the targets of one package by offering candidate files to a shared Adder, which drops
 * files the snapshot lacks and files already listed. The order of the calls therefore matters: in
 * each group the manifest's own entries are offered before the discovered ones, so their names
 * survive when both point at the same file. auto_targets finds the conventional files and stem
 * names them.
 */
#include "rust/manifest/targets.hpp"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "rust/base/paths.hpp"
#include "rust/manifest/toml_view.hpp"

namespace jeq_rust::manifest {

namespace tv = toml_view;
using paths::join;

namespace {

// Duplicates are judged by source path alone, so two targets may share a name if their files
// differ.
struct Adder {
  const jeq_vfs::Vfs& snapshot;
  std::vector<Target> list;
  std::unordered_set<std::string> seen;  // src_path texts already listed

  void operator()(std::string_view name, TargetKind kind, std::string src) {
    if (!snapshot.contains(src) || !seen.insert(src).second) return;
    list.push_back({{kind}, std::string(name), std::move(src)});
  }
};

struct Row {
  std::string_view dir;     // convention directory
  std::string_view array;   // manifest array
  TargetKind kind;
  std::string_view switch_;  // discovery switch in "package"
};
// Tests, benches and examples follow the same rules, so targets handles them in one loop. The
// order of the rows sets the order of the output.
constexpr Row rows[] = {
    {"tests", "test", TargetKind::test, "autotests"},
    {"benches", "bench", TargetKind::bench, "autobenches"},
    {"examples", "example", TargetKind::example, "autoexamples"},
};

}  // namespace

std::vector<std::string> auto_targets(const jeq_vfs::Vfs& snapshot, std::string_view dir) {
  std::vector<std::string> out;
  // With the '/' added, the remainder of a path starts at its first component below dir. An empty
  // dir needs no prefix.
  const std::string prefix = dir.empty() ? std::string() : std::string(dir) + "/";
  for (std::string_view path : snapshot.under(dir)) {
    if (!path.starts_with(prefix)) continue;
    const auto rest = path.substr(prefix.size());
    const auto slashes = std::ranges::count(rest, '/');
    // For "src/bin", "tool/main.rs" has one slash and the right ending and is taken, while
    // "tool/util.rs" is left out as a module of that tool.
    if ((slashes == 0 && rest.size() >= 3 && path.ends_with(".rs")) ||
        (slashes == 1 && rest.size() >= 8 && path.ends_with("/main.rs")))
      out.emplace_back(path);
  }
  return out;
}

std::string stem(std::string_view path) {
  const auto last = [](std::string_view p) {
    const auto slash = p.rfind('/');
    return slash == std::string_view::npos ? p : p.substr(slash + 1);
  };
  std::string_view name = last(path);
  // For a main.rs in a subdirectory the name comes from the directory: "src/bin/tool/main.rs"
  // loses its last 8 characters and the last part left is "tool".
  if (name == "main.rs") {
    std::string_view p = path;
    while (p.ends_with("/main.rs")) p.remove_suffix(8);
    return std::string(last(p));
  }
  while (name.ends_with(".rs")) name.remove_suffix(3);
  return std::string(name);
}

std::vector<Target> targets(const jeq_vfs::Vfs& snapshot, std::string_view dir, std::string_view package,
                            const toml::table& manifest) {
  Adder add{snapshot, {}, {}};
  const toml::node* doc = &manifest;
  const toml::node* pkg = tv::get(doc, "package");

  const toml::node* lib = tv::get(doc, "lib");
  const auto lib_path = tv::text(tv::get(lib, "path"));
  add(tv::text(tv::get(lib, "name")).value_or(package), TargetKind::lib, join(dir, lib_path.value_or("src/lib.rs")));

  if (const auto* bins = tv::array(tv::get(doc, "bin"))) {
    for (const auto& bin : *bins) {
      const auto name = tv::text(tv::get(&bin, "name")).value_or(package);
      const auto path = tv::text(tv::get(&bin, "path"));
      // Without a path, a bin named fetch is looked for at src/bin/fetch.rs. If that file is
      // missing the entry adds nothing, but the discovery below can still find
      // src/bin/fetch/main.rs.
      add(name, TargetKind::bin, path ? join(dir, *path) : join(dir, fmt::format("src/bin/{}.rs", name)));
    }
  }
  // The switch stops discovery only; the explicit entries above stay.
  if (!tv::is_false(tv::get(pkg, "autobins"))) {
    add(package, TargetKind::bin, join(dir, "src/main.rs"));
    for (auto& path : auto_targets(snapshot, join(dir, "src/bin"))) add(stem(path), TargetKind::bin, path);
  }

  for (const Row& row : rows) {
    if (const auto* explicit_ = tv::array(tv::get(doc, row.array))) {
      for (const auto& t : *explicit_) {
        const auto name = tv::text(tv::get(&t, "name")).value_or(package);
        const auto path = tv::text(tv::get(&t, "path"));
        // A test named api without a path gives tests/api.rs. Discovery then meets the same file
        // again and the Adder drops it.
        add(name, row.kind, path ? join(dir, *path) : join(dir, fmt::format("{}/{}.rs", row.dir, name)));
      }
    }
    if (!tv::is_false(tv::get(pkg, row.switch_)))
      for (auto& path : auto_targets(snapshot, join(dir, row.dir))) add(stem(path), row.kind, path);
  }

  const auto build = tv::text(tv::get(pkg, "build"));
  add("build-script-build", TargetKind::custom_build, join(dir, build.value_or("build.rs")));
  // The list is a member of a local object, so without std::move the return would copy it.
  return std::move(add.list);
}

}  // namespace jeq_rust::manifest
