#pragma once
// Strict UTF-8 checks for texts that come from the file system.
#include <string>
#include <string_view>

namespace jeq_vfs::utf8 {

// Well-formed UTF-8: no overlong forms, surrogates or code points past U+10FFFF.
bool valid(std::string_view bytes);

// The bytes with each maximal ill-formed subsequence replaced by U+FFFD.
std::string lossy(std::string_view bytes);

}  // namespace jeq_vfs::utf8
