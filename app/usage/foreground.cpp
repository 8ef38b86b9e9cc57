// The agent behind a running process: its command line from /bin/ps and its
// executable from /proc.
#include <unistd.h>

#include <string>

#include "app/os/process/process.hpp"
#include "app/text/utf8.hpp"
#include "usage.hpp"

namespace app_lib::usage {
namespace {

// The executable's path; a file replaced since the process started (an
// upgraded node, say) is still named by its path.
std::optional<std::string> executable(pid_t pid) {
  char buffer[4096] = {};
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return std::nullopt;
  std::string path(buffer, static_cast<std::size_t>(n));
  while (!path.empty() && path.back() == '\0') path.pop_back();
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return path;
}

}  // namespace

std::optional<Provider> foreground(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  auto ran = process::run("/bin/ps", {"-ww", "-p", std::to_string(pid), "-o", "command="});
  if (!ran || !ran->ok() || !text::is_utf8(ran->out)) return std::nullopt;
  auto exe = executable(pid);
  if (exe && !text::is_utf8(*exe)) return std::nullopt;
  return provider_of_process(ran->out, std::move(exe));
}

}  // namespace app_lib::usage
