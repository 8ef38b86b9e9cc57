/*
 * Turns a snapshot's manifests into parsed source files grouped by named package. Planning first
 * settles where each package's sources lie; the files are then counted, parsed in one batch and
 * flagged as test code package by package. The planned lists and the parse results share one
 * index, so entry k means the same package in all of them. The pre-pass facts are gathered
 * afterwards from the trees kept in the result.
 */
#include "rust/extract/prepare.hpp"

#include <algorithm>

#include "rust/base/paths.hpp"
#include "rust/extract/test_modules.hpp"
#include "rust/syntax/scratch_tree.hpp"
#include "jeq_rust/manifest.hpp"

namespace jeq_rust::extract {

using manifest::Package;
using manifest::TargetKind;
using paths::lies_under;
using paths::parent_of;

namespace {

// What both passes compute per named package.
prepass::PackageSources plan(const Package& package, const std::vector<std::string>& all_dirs) {
  prepass::PackageSources p;
  const std::string dir = parent_of(package.manifest_path);
  // Collects the other packages' directories below this one. For a package at the snapshot root
  // dir is empty and everything lies under it, its own directory too, hence the test against dir.
  for (const auto& d : all_dirs)
    if (d != dir && lies_under(d, dir)) p.nested.push_back(d);
  p.roots = source_roots(package, dir);
  return p;
}

}  // namespace

std::vector<prepass::SourceRoot> source_roots(const Package& package, std::string_view dir) {
  std::vector<prepass::SourceRoot> roots;
  for (const auto& target : package.targets) {
    if (!target.src_path || target.is(TargetKind::custom_build)) continue;
    const bool test = target.is(TargetKind::test) || target.is(TargetKind::bench) || target.is(TargetKind::example);
    std::string root = parent_of(*target.src_path);
    // The first target in a directory decides its test flag: with "src/lib.rs" listed before a
    // bench in "src", the root stays non-test.
    if (std::ranges::any_of(roots, [&root](const prepass::SourceRoot& r) { return r.dir == root; })) continue;
    roots.push_back({std::move(root), test});
  }
  if (roots.empty()) roots.push_back({dir.empty() ? std::string("src") : std::string(dir) + "/src", false});
  return roots;
}

Plan plan_packages(const manifest::Metadata& metadata) {
  Plan out;
  std::vector<std::string> all_dirs;
  for (const Package& p : metadata.packages) {
    // Names that differ only in '-' and '_' share a key: "a-b" and "a_b" both map to "a_b".
    if (p.name) out.crates.insert_or_assign(crate_key(*p.name), jeq_schema::Id::package(*p.name));
    all_dirs.push_back(parent_of(p.manifest_path));
  }
  // A second pass, because nesting can only be judged once every package's directory is known,
  // unnamed packages' included.
  for (const Package& p : metadata.packages) {
    if (!p.name) continue;
    out.sources.push_back(plan(p, all_dirs));
    out.names.push_back(&*p.name);
    auto& target_roots = out.crate_roots.emplace_back();
    for (const auto& target : p.targets)
      if (target.src_path) target_roots.push_back(*target.src_path);
  }
  return out;
}

Prepared prepare_reporting(const jeq_vfs::Vfs& snapshot, manifest::Metadata metadata,
                           const std::function<void(std::uint32_t)>& on_total, const std::function<void()>& on_file,
                           const Parallel& parallel, bool lend) {
  Prepared prepared;
  // Binds by position, so these names must follow the field order of Plan.
  auto [sources, names, crate_roots, crates] = plan_packages(metadata);
  prepared.crates = std::move(crates);
  std::uint32_t total = 0;
  // Counted per package: a path that two packages list counts twice.
  for (const auto& source : sources)
    total += static_cast<std::uint32_t>(prepass::files_of(snapshot, source.roots, source.nested).size());
  on_total(total);

  // All packages' files are parsed in one batch, so that a parallel caller
  // keeps every worker busy; the results come package by package as before.
  auto parsed = prepass::parse_packages_watched(snapshot, sources, on_file, parallel, lend);
  for (std::size_t k = 0; k < parsed.size(); ++k) {
    for (auto& f : parsed[k].failures) prepared.failures.push_back(std::move(f));
    for (auto& f : parsed[k].left_out) prepared.left_out.push_back(std::move(f));
    // Must come before the files are moved into the result on the next line.
    mark_test_modules(parsed[k].files, crate_roots[k]);
    prepared.packages.emplace_back(jeq_schema::Id::package(*names[k]), std::move(parsed[k].files));
  }
  prepared.metadata = std::move(metadata);
  return prepared;
}

std::expected<Prepared, ExtractError> prepare(const jeq_vfs::Vfs& snapshot, const Parallel& parallel) {
  auto metadata = manifest::read(snapshot);
  // Only unreadable manifests end in an error; a source file that does not parse is reported in
  // the result's failures.
  if (!metadata) return std::unexpected(ExtractError::metadata(std::move(metadata.error())));
  return prepare_reporting(snapshot, std::move(*metadata), [](std::uint32_t) {}, [] {}, parallel, true);
}

prepass::PackageFacts Prepared::gathered(const Parallel& parallel) const {
  std::vector<const prepass::ParsedFile*> files;
  for (const auto& [id, parsed] : packages)
    for (const auto& f : parsed) files.push_back(&f);
  auto facts = prepass::PackageFacts::gather(files, parallel);
  // Every file is parsed and every macro body read as items: no large parse is left.
  syntax::ScratchTree::give_back_kept();
  return facts;
}

}  // namespace jeq_rust::extract
