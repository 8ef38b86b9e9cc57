#pragma once
// The one way every file of the system's own is written: the engine's atomic
// write (a temporary of the writer's own beside the target, flushed and
// renamed over it), so readers see the old or the new file.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace app_lib::config {

// Creates missing parent directories and replaces `target` with `bytes`.
// Errors are "{path}: {system error}" or "no parent directory".
[[nodiscard]] std::expected<void, std::string> put(const std::filesystem::path& target, std::string_view bytes);

}  // namespace app_lib::config
