#pragma once
// Path texts of snapshot files: always '/'-separated and relative to the
// snapshot root, never touching the file system.
#include <string>
#include <string_view>

namespace jeq_rust::paths {

// The text before the last '/'; empty when there is none or it is the first character.
std::string parent_of(std::string_view path);

// The module path of a file below its source root: "src" + "src/net/wire.rs"
// gives "net::wire"; lib.rs, mod.rs and main.rs name their directory's
// module. A file not below the root (or an empty root) gives "".
std::string module_prefix(std::string_view root, std::string_view path);

// X lies under D when D is empty or X starts with D + "/".
bool lies_under(std::string_view x, std::string_view dir);

// `rel` below `dir`: every leading "./" of rel is dropped; an empty dir gives
// rel itself, otherwise dir without trailing '/' + "/" + rel. No ".." is
// resolved and a trailing '/' of rel stays.
std::string join(std::string_view dir, std::string_view rel);

// The directory a path dependency names, seen from the package directory
// `base`: '\' reads as '/', empty and "." parts are skipped, ".." drops the
// last component (nothing when none is left), an absolute path counts as
// relative. "crates/a" + "../b" gives "crates/b".
std::string resolve(std::string_view base, std::string_view rel);

}  // namespace jeq_rust::paths
