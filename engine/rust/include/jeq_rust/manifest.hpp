#pragma once
// The Cargo manifest reader: the snapshot's Cargo.toml files and its
// Cargo.lock become the metadata value, without running cargo or touching the
// file system.
//
// The value (objects key-ordered):
//   {"lock": {name: version},
//    "packages": [{"dependencies": [{"kind": "normal"|"dev"|"build", "name"}],
//                  "manifest_path", "name",
//                  "targets": [{"kind": [kind], "name", "src_path"}],
//                  "version"}]}
// Packages: the root package, the workspace members (glob patterns, minus
// exclusions), the workspace's path dependencies and, breadth first, the path
// dependencies of every listed package. A member or dependency whose manifest
// is missing or broken is left out silently.
#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "jeq_vfs/vfs.hpp"

namespace jeq_rust::manifest {

// Fails only with "no Cargo.toml anywhere in the snapshot",
// "{path}: vanished between finding it and reading it" or "{path}: {TOML error}"
// for the root manifest.
[[nodiscard]] std::expected<nlohmann::json, std::string> read(const jeq_vfs::Vfs& snapshot);

}  // namespace jeq_rust::manifest
