#include "host.hpp"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace jeq_mcp::host {

std::expected<std::string, std::string> current_directory() {
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer) == nullptr) return std::unexpected(std::string(std::strerror(errno)));
  return std::string(buffer);
}

std::expected<std::string, std::string> canonical(const std::string& path) {
#ifdef __wasi__
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return std::unexpected(std::string(std::strerror(errno)));
  return path;
#else
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::unexpected(std::string(std::strerror(errno)));
  std::string out(resolved);
  free(resolved);
  return out;
#endif
}

bool is_directory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular_file(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace jeq_mcp::host
