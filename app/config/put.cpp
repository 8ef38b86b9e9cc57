#include "app/config/put.hpp"

#include "app/os/files/io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace app_lib::config {
namespace {

std::unexpected<std::string> failure(const std::filesystem::path& path, int err) {
  return std::unexpected(path.string() + ": " + std::strerror(err));
}

}  // namespace

std::filesystem::path writing_path(const std::filesystem::path& target) {
  std::filesystem::path temp = target;
  temp.replace_extension("writing");
  return temp;
}

std::expected<void, std::string> put(const std::filesystem::path& target, std::string_view bytes) {
  std::filesystem::path parent = target.parent_path();
  if (target.empty() || !target.has_filename()) return std::unexpected(std::string("no parent directory"));
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return std::unexpected(parent.string() + ": " + ec.message());
  }

  // A link planted under the temporary name must not redirect the write:
  // remove whatever stands there and create the file afresh, never following a link.
  std::filesystem::path temp = writing_path(target);
  if (::unlink(temp.c_str()) != 0 && errno != ENOENT && errno != EISDIR) return failure(temp, errno);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return failure(temp, errno);
  if (auto written = files::write_fd(fd, bytes); !written) {
    ::close(fd);
    return failure(temp, written.error());
  }
  if (::close(fd) != 0) return failure(temp, errno);
  // rename replaces a link at the target itself, it never writes through one.
  if (std::rename(temp.c_str(), target.c_str()) != 0) return failure(target, errno);
  return {};
}

}  // namespace app_lib::config
