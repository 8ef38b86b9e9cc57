#pragma once
// Directories and module paths of snapshot files.
#include <string>
#include <string_view>

namespace jeq_rust::extract {

// The text before the last '/'; empty when there is none or it is the first character.
std::string parent_of(std::string_view path);

// The module path of a file below its source root: "src" + "src/net/wire.rs"
// gives "net::wire"; lib.rs, mod.rs and main.rs name their directory's
// module. A file not below the root (or an empty root) gives "".
std::string module_prefix(std::string_view root, std::string_view path);

// X lies under D when D is empty or X starts with D + "/".
bool lies_under(std::string_view x, std::string_view dir);

}  // namespace jeq_rust::extract
