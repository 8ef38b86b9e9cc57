#pragma once
// Snapshot paths as the manifest reader builds them.
#include <string>
#include <string_view>

namespace jeq_rust::manifest {

// `rel` below `dir`: every leading "./" of rel is dropped; an empty dir gives
// rel itself, otherwise dir without trailing '/' + "/" + rel. No ".." is
// resolved and a trailing '/' of rel stays.
std::string join(std::string_view dir, std::string_view rel);

// The directory a path dependency names, seen from the package directory
// `base`: '\' reads as '/', empty and "." parts are skipped, ".." drops the
// last component (nothing when none is left), an absolute path counts as
// relative. "crates/a" + "../b" gives "crates/b".
std::string resolve(std::string_view base, std::string_view rel);

}  // namespace jeq_rust::manifest
