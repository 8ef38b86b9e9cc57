#pragma once
// Writes on descriptors, errors as errno values. Whole files are read and
// replaced through the engine's host (jeq_host/files.hpp).
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace app_lib::files {

// Writes all of `bytes` to `fd`.
[[nodiscard]] std::expected<void, int> write_fd(int fd, std::string_view bytes);

}  // namespace app_lib::files
