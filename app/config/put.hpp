#pragma once
// The one way every file of the system's own is written: a temporary file
// beside the target, renamed over it, so readers see the old or the new file.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace app_lib::config {

// The temporary file a write of `target` goes through: its extension
// replaced by "writing" (settings.json -> settings.writing).
std::filesystem::path writing_path(const std::filesystem::path& target);

// Creates missing parent directories, writes `bytes` to the temporary file and
// renames it over `target`. Errors are "{path}: {system error}" or
// "no parent directory".
[[nodiscard]] std::expected<void, std::string> put(const std::filesystem::path& target, std::string_view bytes);

}  // namespace app_lib::config
