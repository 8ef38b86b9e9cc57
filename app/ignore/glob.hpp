#pragma once
// Shell-style matching of one path component: *, ?, [...] classes, \ escapes.
// Git's ignore rules, byte by byte. The workspace-member patterns of the Rust
// manifest reader (jeq_rust) follow Cargo instead: no escapes, an unclosed
// '[' stands for itself and '?' takes a whole character, so the two stay apart.
#include <string_view>

namespace app_lib::ignore {

// Whether `glob` is well formed (every class closed).
bool glob_valid(std::string_view glob);

// Matches `text` (one component, no "/") against `glob`.
bool glob_match(std::string_view glob, std::string_view text);

}  // namespace app_lib::ignore
