#pragma once
// The core's few questions to the file system, in POSIX calls only (wasi-libc
// serves them in the wasm build, where std::filesystem is not there).
#include <expected>
#include <string>

namespace jeq_mcp::host {

// The process's working directory, or the system's error text.
[[nodiscard]] std::expected<std::string, std::string> current_directory();
// The path made absolute with every link resolved, or the system's error
// text. Without links to resolve (wasm) it is the path as named.
[[nodiscard]] std::expected<std::string, std::string> canonical(const std::string& path);
bool is_directory(const std::string& path);
// A regular file, links followed.
bool is_regular_file(const std::string& path);

}  // namespace jeq_mcp::host
