#pragma once
// The few file-system operations the standard needs, in C and POSIX calls
// that wasi-libc also offers. Errors are the system's own texts.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace jeq_score::files {

// True when path names a regular file, symbolic links followed.
bool is_regular_file(const std::string& path);

// The whole file, which must be UTF-8.
[[nodiscard]] std::expected<std::string, std::string> read_text(const std::string& path);

// Writes a sibling "<stem>.writing" file and renames it over path, so path
// holds either its old bytes or the new ones. Links are never written
// through: a link at path is replaced by the file.
[[nodiscard]] std::expected<void, std::string> replace(const std::string& path, std::string_view bytes);

// The parent from the path's own text: "/a" → "/", "a" → "", "/" and "" → none.
std::optional<std::string> parent(const std::string& path);

// dir joined with a file name; the empty dir names the current directory.
std::string join(const std::string& dir, std::string_view name);

bool is_utf8(std::string_view text);

}  // namespace jeq_score::files
