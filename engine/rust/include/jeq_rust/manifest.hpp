#pragma once
// The Cargo manifest reader: the snapshot's Cargo.toml files and its
// Cargo.lock become the metadata, without running cargo or touching the file
// system.
//
// Packages: the root package, the workspace members (glob patterns, minus
// exclusions), the workspace's path dependencies and, breadth first, the path
// dependencies of every listed package. A member or dependency whose manifest
// is missing or broken is left out silently.
#include <algorithm>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jeq_vfs/vfs.hpp"

namespace jeq_rust::manifest {

enum class DependencyKind { normal, dev, build };
enum class TargetKind { lib, bin, test, bench, example, custom_build };

// Cargo's own words: "normal", "dev", "build"; "lib", "bin", "test", "bench",
// "example", "custom-build".
std::string_view name_of(DependencyKind kind);
std::string_view name_of(TargetKind kind);

struct Dependency {
  std::string name;  // the key in the dependency table, not a renamed package
  DependencyKind kind = DependencyKind::normal;
};

struct Target {
  std::vector<TargetKind> kinds;  // one from the reader
  std::string name;
  std::optional<std::string> src_path;  // always there from the reader, not always in the JSON form

  bool is(TargetKind k) const { return std::ranges::find(kinds, k) != kinds.end(); }
};

struct Package {
  // Always there from the reader, not always in the JSON form. A package
  // without one names no package, but its directory still keeps its files out
  // of the package around it.
  std::optional<std::string> name;
  std::string manifest_path;
  std::string version;  // empty when the manifest gives none
  std::vector<Dependency> dependencies;  // normal, dev, then build; each table in key order
  // Library, binaries, tests, benches, examples, build script; a target only
  // when the snapshot holds its file.
  std::vector<Target> targets;
};

struct Metadata {
  std::map<std::string, std::string> lock;  // Cargo.lock: name -> version, the last entry of a name wins
  std::vector<Package> packages;
};

// Fails only with "no Cargo.toml anywhere in the snapshot",
// "{path}: vanished between finding it and reading it" or "{path}: {TOML error}"
// for the root manifest.
[[nodiscard]] std::expected<Metadata, std::string> read(const jeq_vfs::Vfs& snapshot);

// The manifests below the root's that declare a workspace of their own and
// are no package of the metadata (a fuzz crate's workspace, say), ascending.
std::vector<std::string> other_workspaces(const jeq_vfs::Vfs& snapshot, const Metadata& metadata);

}  // namespace jeq_rust::manifest
