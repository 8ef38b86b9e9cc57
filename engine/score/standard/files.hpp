#pragma once
// Path text and UTF-8 helpers of the standard; files themselves are the
// host's (jeq_host).
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace jeq_score::files {

// A standard file read whole through the host, bounded and without
// blocking; it must be UTF-8. Errors are "{path}: {reason}".
[[nodiscard]] std::expected<std::string, std::string> read_text(const std::string& path);

// The parent from the path's own text: "/a" → "/", "a" → "", "/" and "" → none.
std::optional<std::string> parent(const std::string& path);

// dir joined with a file name; the empty dir names the current directory.
std::string join(const std::string& dir, std::string_view name);

bool is_utf8(std::string_view text);

}  // namespace jeq_score::files
