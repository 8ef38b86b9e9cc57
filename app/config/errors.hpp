#pragma once
// The failure texts the configuration module gives from more than one place.
#include <cstring>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace app_lib::config::errors {

// Neither XDG_CONFIG_HOME nor HOME names a directory.
inline std::unexpected<std::string> no_home() { return std::unexpected(std::string("no home directory")); }

// A file failure names the path first: "{path}: {reason}".
inline std::unexpected<std::string> at(const std::filesystem::path& path, int err) {
  return std::unexpected(path.string() + ": " + std::strerror(err));
}
inline std::unexpected<std::string> at(const std::filesystem::path& path, const std::error_code& ec) {
  return std::unexpected(path.string() + ": " + ec.message());
}

}  // namespace app_lib::config::errors
