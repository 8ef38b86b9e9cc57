#pragma once
// Which targets a package has: its library, binaries, tests, benchmarks,
// examples and build script, from the manifest's target tables and the
// conventional places under the package directory. A target is recorded only
// when the snapshot holds its file, and a source file gives one target only,
// so an explicit target wins over a discovered one for the same file.
#include "rust/manifest/toml.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "jeq_rust/manifest.hpp"
#include "jeq_vfs/vfs.hpp"

namespace jeq_rust::manifest {

// The targets of the package in `dir` (the empty text for the snapshot root), in this order: library,
// explicit binaries, discovered binaries, then tests, benches and examples
// (explicit, then discovered), then the build script.
std::vector<Target> targets(const jeq_vfs::Vfs& snapshot, std::string_view dir, std::string_view package,
                            const toml::table& manifest);

// The conventional target files in a directory: "x.rs" directly in it and
// "x/main.rs" one level down, in ascending path order.
std::vector<std::string> auto_targets(const jeq_vfs::Vfs& snapshot, std::string_view dir);

// The target name of a discovered file: src/bin/fetch.rs gives fetch,
// src/bin/tool/main.rs gives tool.
std::string stem(std::string_view path);

}  // namespace jeq_rust::manifest
