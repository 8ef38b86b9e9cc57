#pragma once
// Workspace member patterns, matched the way Cargo's glob matches them:
// component by component, `*` and `?` never crossing a '/', `[...]` and
// `[!...]` sets, and `**` as a whole component for any number of directories.
#include <string>
#include <string_view>
#include <vector>

#include "jeq_vfs/vfs.hpp"

namespace jeq_rust::manifest {

// True when the pattern holds a wildcard character.
bool is_glob(std::string_view pattern);

// One path component against one pattern component.
bool glob_match(std::string_view pattern, std::string_view name);

// The directories of the snapshot that have a Cargo.toml and match the
// pattern (a snapshot path, already joined with the workspace root), in
// ascending order of their manifest paths.
std::vector<std::string> glob_members(const jeq_vfs::Vfs& snapshot, std::string_view pattern);

}  // namespace jeq_rust::manifest
