#pragma once
// Whole-file reads and writes on descriptors, errors as errno values.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace app_lib::files {

// Everything left to read from `fd`.
[[nodiscard]] std::expected<std::string, int> read_fd(int fd);
// Opens `path` for reading (links followed) and reads it whole.
[[nodiscard]] std::expected<std::string, int> read_all(const std::filesystem::path& path);
// Writes all of `bytes` to `fd`.
[[nodiscard]] std::expected<void, int> write_fd(int fd, std::string_view bytes);

}  // namespace app_lib::files
