/*
 * Replaces a file as a whole after making its directory, and refuses a target without a file name.
 */
#include "app/config/put.hpp"

#include <jeq_host/files.hpp>
#include "app/os/files/io.hpp"

#include <system_error>

namespace app_lib::config {

std::expected<void, std::string> put(const std::filesystem::path& target, std::string_view bytes) {
  std::filesystem::path parent = target.parent_path();
  if (target.empty() || !target.has_filename()) return std::unexpected(std::string("no parent directory"));
  // A bare name such as "a.json" has no parent part, so there is no directory to make.
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return std::unexpected(parent.string() + ": " + ec.message());
  }
  return jeq_host::write_file(target.string(), bytes);
}

}  // namespace app_lib::config
