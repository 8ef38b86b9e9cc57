/*
 * Turns the Cargo manifests in a snapshot into Metadata: packages with their versions,
 * dependencies and targets, plus the locked versions. read picks a root directory, parses its
 * manifest and puts the root package first in a PackageList. list_workspace then extends that list
 * from the workspace table and from path dependencies, leaving the parsed documents in it for
 * read's final loop to reuse. A root that cannot be found, read or parsed is an error, while
 * another manifest that is missing or broken just drops its package. other_workspaces takes the
 * finished Metadata and finds workspace manifests that are not in it.
 */
#include "jeq_rust/manifest.hpp"

#include <algorithm>
#include <deque>
#include <optional>
#include <tuple>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "rust/manifest/members.hpp"
#include "rust/base/paths.hpp"
#include "rust/manifest/targets.hpp"
#include "rust/manifest/toml_view.hpp"

namespace jeq_rust::manifest {

namespace tv = toml_view;
using paths::join;
using paths::resolve;

namespace {

// The leading '/' keeps out names such as "xCargo.toml". It also keeps out a manifest at the
// snapshot root, so find_root looks for that one separately.
constexpr std::string_view manifest_suffix = "/Cargo.toml";

// toml++ has to be built without exceptions for this: only then does parse return a result that
// can be tested and asked for its error.
[[nodiscard]] std::expected<toml::table, std::string> parse_toml(std::string_view text) {
  toml::parse_result r = toml::parse(text);
  if (!r) {
    const auto& e = r.error();
    return std::unexpected(fmt::format("{} at line {}, column {}", e.description(), e.source().begin.line,
                                       e.source().begin.column));
  }
  return std::move(r).table();
}

// Missing and broken manifests look the same to callers, which skip both. read parses the root
// manifest itself so that it can report the error text.
std::optional<toml::table> parse_manifest(const jeq_vfs::Vfs& snapshot, std::string_view dir) {
  const auto text = snapshot.read(join(dir, "Cargo.toml"));
  if (!text) return std::nullopt;
  auto doc = parse_toml(*text);
  if (!doc) return std::nullopt;
  return std::move(*doc);
}

// The root directory: the snapshot root when it has a Cargo.toml, else the
// shallowest manifest directory, workspace manifests first, then byte order.
std::optional<std::string> find_root(const jeq_vfs::Vfs& snapshot) {
  if (snapshot.contains("Cargo.toml")) return std::string();
  std::vector<std::string_view> dirs;
  for (std::string_view path : snapshot.under(""))
    if (path.size() >= manifest_suffix.size() && path.ends_with(manifest_suffix))
      dirs.push_back(path.substr(0, path.size() - manifest_suffix.size()));
  if (dirs.empty()) return std::nullopt;
  const auto depth = [](std::string_view d) { return std::ranges::count(d, '/'); };
  const auto shallowest = depth(*std::ranges::min_element(dirs, {}, depth));
  // The smaller key wins, and false sorts before true. With a plain package in "a" and a workspace
  // in "b", (false, "b") beats (true, "a"), so "b" is the root. A broken manifest ranks as not a
  // workspace.
  std::optional<std::tuple<bool, std::string_view>> best;  // (not a workspace, dir)
  for (const auto dir : dirs) {
    if (depth(dir) != shallowest) continue;
    const auto doc = parse_manifest(snapshot, dir);
    const std::tuple<bool, std::string_view> key{!(doc && doc->contains("workspace")), dir};
    if (!best || key < *best) best = key;
  }
  return std::string(std::get<1>(*best));
}

// Drops empty and "." components, so that "." and "./" name the directory itself.
std::string clean_dir(std::string_view path) {
  std::string out;
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    const auto part = path.substr(i, j - i);
    if (!part.empty() && part != ".") {
      if (!out.empty()) out += '/';
      out += part;
    }
    i = j + 1;
  }
  return out;
}

// The ordered list of package directories, each once, with its parsed
// manifest (nothing when missing or broken).
struct PackageList {
  // docs[i] belongs to dirs[i]. add grows both together, so new entries must go through it.
  std::vector<std::string> dirs;
  std::deque<std::optional<toml::table>> docs;  // a deque: adding keeps references to the others
  std::unordered_set<std::string> seen;

  bool add(std::string dir) {
    if (!seen.insert(dir).second) return false;
    dirs.push_back(std::move(dir));
    docs.emplace_back();
    return true;
  }
};

struct Exclusions {
  std::vector<std::string> dirs;
  // Covers an excluded directory and everything below it. The test for '/' makes "crates/a"
  // exclude "crates/a/x" but not "crates/ab".
  bool excludes(std::string_view d) const {
    return std::ranges::any_of(dirs, [d](const std::string& x) {
      return d == x || (d.size() > x.size() && d.starts_with(x) && d[x.size()] == '/');
    });
  }
};

// This order is also the order in which dependencies are reported and path dependencies are
// walked.
constexpr std::pair<std::string_view, DependencyKind> dependency_tables[] = {
    {"dependencies", DependencyKind::normal},
    {"dev-dependencies", DependencyKind::dev},
    {"build-dependencies", DependencyKind::build}};

template <class F>
void for_each_path_dependency(const toml::table* deps, F&& f) {
  if (!deps) return;
  for (const auto& [key, value] : *deps)
    if (const auto path = tv::text(tv::get(&value, "path"))) f(*path);
}

void list_workspace(const jeq_vfs::Vfs& snapshot, const std::string& root, const toml::table& root_doc,
                    PackageList& list) {
  const toml::node* ws = root_doc.get("workspace");
  // The exclusions are gathered first because the members and the walk at the end are both tested
  // against them.
  Exclusions excluded;
  if (const auto* ex = tv::array(tv::get(ws, "exclude")))
    for (const auto& e : *ex)
      if (const auto t = tv::text(&e)) excluded.dirs.push_back(join(root, *t));

  if (const auto* members = tv::array(tv::get(ws, "members"))) {
    for (const auto& m : *members) {
      const auto t = tv::text(&m);
      if (!t) continue;
      const std::string pattern = join(root, *t);
      std::vector<std::string> candidates;
      // A literal member is listed without a check for its manifest. If there is none, its
      // document stays empty and both the walk below and read skip it.
      if (is_glob(pattern))
        candidates = glob_members(snapshot, pattern);
      else
        candidates.push_back(clean_dir(pattern));
      for (auto& c : candidates)
        if (!excluded.excludes(c)) list.add(std::move(c));
    }
  }

  for_each_path_dependency(tv::table(tv::get(ws, "dependencies")), [&](std::string_view path) {
    auto dir = resolve(root, path);
    if (snapshot.contains(join(dir, "Cargo.toml"))) list.add(std::move(dir));
  });

  // Breadth first: entries appended while walking are walked in turn.
  for (std::size_t i = 0; i < list.dirs.size(); ++i) {
    if (!list.docs[i]) list.docs[i] = parse_manifest(snapshot, list.dirs[i]);
    if (!list.docs[i]) continue;
    const toml::table& doc = *list.docs[i];
    // A copy, because add can reallocate the dirs vector while the lambda below still uses this
    // text. The reference to the document can stay, since the deque does not move its elements.
    const std::string dir = list.dirs[i];
    for (const auto& [table, kind] : dependency_tables) {
      for_each_path_dependency(doc[table].as_table(), [&](std::string_view path) {
        auto dep = resolve(dir, path);
        if (!excluded.excludes(dep) && snapshot.contains(join(dep, "Cargo.toml"))) list.add(std::move(dep));
      });
    }
  }
}

// The package's own version text wins. With `version.workspace = true` it comes from `inherited`,
// the root's workspace.package table, and if neither gives a text the result is empty.
std::string version_of(const toml::table& doc, const toml::node* inherited) {
  const toml::node* v = tv::get(doc.get("package"), "version");
  if (const auto t = tv::text(v)) return std::string(*t);
  if (tv::is_true(tv::get(v, "workspace")))
    if (const auto t = tv::text(tv::get(inherited, "version"))) return std::string(*t);
  return {};
}

// The name is the key as written in the table. A key found in two tables gives two entries, one
// for each kind.
std::vector<Dependency> dependencies_of(const toml::table& doc) {
  std::vector<Dependency> out;
  for (const auto& [table, kind] : dependency_tables)
    if (const auto* deps = doc[table].as_table())
      for (const auto& [key, value] : *deps) out.push_back({std::string(key.str()), kind});
  return out;
}

// A missing or unparsable lock file gives an empty map, not an error.
std::map<std::string, std::string> lock_map(const jeq_vfs::Vfs& snapshot) {
  std::map<std::string, std::string> lock;
  const auto text = snapshot.read("Cargo.lock");
  if (!text) return lock;
  const auto doc = parse_toml(*text);
  if (!doc) return lock;
  if (const auto* packages = (*doc)["package"].as_array()) {
    for (const auto& p : *packages) {
      const auto name = tv::text(tv::get(&p, "name"));
      const auto version = tv::text(tv::get(&p, "version"));
      // The map holds one version per name and the last entry wins: x at 1.0.0 followed by x at
      // 2.0.0 leaves 2.0.0.
      if (name && version) lock.insert_or_assign(std::string(*name), std::string(*version));
    }
  }
  return lock;
}

}  // namespace

std::expected<Metadata, std::string> read(const jeq_vfs::Vfs& snapshot) {
  const auto root = find_root(snapshot);
  if (!root) return std::unexpected("no Cargo.toml anywhere in the snapshot");
  const std::string root_path = join(*root, "Cargo.toml");
  const auto root_text = snapshot.read(root_path);
  if (!root_text) return std::unexpected(fmt::format("{}: vanished between finding it and reading it", root_path));
  auto root_doc = parse_toml(*root_text);
  if (!root_doc) return std::unexpected(fmt::format("{}: {}", root_path, root_doc.error()));

  PackageList list;
  if (root_doc->contains("package")) {
    list.add(*root);
    // Index 0 is right because the list was empty until now. The document is copied, not moved,
    // since list_workspace and `inherited` still read root_doc.
    list.docs[0] = *root_doc;
  }
  if (root_doc->contains("workspace")) list_workspace(snapshot, *root, *root_doc, list);
  const toml::node* inherited = tv::get(root_doc->get("workspace"), "package");

  Metadata metadata;
  for (std::size_t i = 0; i < list.dirs.size(); ++i) {
    const std::string& dir = list.dirs[i];
    if (!list.docs[i]) list.docs[i] = parse_manifest(snapshot, dir);
    if (!list.docs[i]) continue;
    const toml::table& doc = *list.docs[i];
    const auto name = tv::text(tv::get(doc.get("package"), "name"));
    // A manifest without a package name, such as one with only a workspace table, is no package.
    if (!name) continue;
    metadata.packages.push_back({
        .name = std::string(*name),
        .manifest_path = join(dir, "Cargo.toml"),
        .version = version_of(doc, inherited),
        .dependencies = dependencies_of(doc),
        .targets = targets(snapshot, dir, *name, doc),
    });
  }
  metadata.lock = lock_map(snapshot);
  return metadata;
}

std::vector<std::string> other_workspaces(const jeq_vfs::Vfs& snapshot, const Metadata& metadata) {
  std::vector<std::string> out;
  const auto root = find_root(snapshot);
  if (!root) return out;
  std::unordered_set<std::string_view> listed;
  for (const auto& p : metadata.packages) listed.insert(p.manifest_path);
  const std::string root_manifest = join(*root, "Cargo.toml");
  for (std::string_view path : snapshot.under(*root)) {
    // The root manifest needs its own test: when it holds only a workspace it is not among the
    // packages, and it would be reported as another workspace.
    if (!path.ends_with(manifest_suffix) || path == root_manifest || listed.contains(path)) continue;
    const auto doc = parse_manifest(snapshot, path.substr(0, path.size() - manifest_suffix.size()));
    if (doc && doc->contains("workspace")) out.emplace_back(path);
  }
  return out;
}

}  // namespace jeq_rust::manifest
