#include "sweep.hpp"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>
#include <thread>

namespace app_lib::term {
namespace {

// Past this a job that keeps forking faster than it dies is given up on.
constexpr auto kSweepLimit = std::chrono::seconds(5);

std::optional<long> number(std::string_view& s) {
  while (s.starts_with(' ')) s.remove_prefix(1);
  const bool negative = s.starts_with('-');
  if (negative) s.remove_prefix(1);
  long n = 0;
  std::size_t i = 0;
  for (; i < s.size() && i < 10 && s[i] >= '0' && s[i] <= '9'; ++i) n = n * 10 + (s[i] - '0');
  if (i == 0) return std::nullopt;
  s.remove_prefix(i);
  return negative ? -n : n;
}

// From /proc/PID/stat: the state, then (after the parent) group and session.
// The command name may hold anything, parentheses too, so the fields are
// read after its last closing parenthesis.
struct Stat {
  char state;
  pid_t group;
  pid_t session;
};

std::optional<Stat> stat_of(pid_t pid) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buffer[1024];
  ssize_t n;
  do {
    n = ::read(fd, buffer, sizeof buffer);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  std::string_view text(buffer, static_cast<std::size_t>(n));
  const auto paren = text.rfind(')');
  if (paren == std::string_view::npos || paren + 3 > text.size()) return std::nullopt;
  text.remove_prefix(paren + 2);
  const char state = text.front();
  text.remove_prefix(1);
  const auto parent = number(text), group = number(text), session = number(text);
  if (!parent || !group || !session) return std::nullopt;
  return Stat{state, static_cast<pid_t>(*group), static_cast<pid_t>(*session)};
}

bool ended(char state) { return state == 'Z' || state == 'X' || state == 'x'; }

}  // namespace

std::expected<std::vector<Member>, std::string> session_members(pid_t sid) {
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return std::unexpected(std::string(std::strerror(errno)));
  std::vector<Member> out;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    const auto pid = number(name);
    if (!pid || !name.empty() || *pid < 1 || *pid == sid) continue;
    const auto stat = stat_of(static_cast<pid_t>(*pid));
    if (stat && stat->session == sid && !ended(stat->state)) out.push_back({static_cast<pid_t>(*pid), stat->group});
  }
  ::closedir(dir);
  return out;
}

std::expected<void, std::string> sweep_jobs(pid_t shell) {
  const auto deadline = std::chrono::steady_clock::now() + kSweepLimit;
  while (true) {
    auto found = session_members(shell);
    if (!found) return std::unexpected("Could not enumerate terminal jobs: " + found.error());
    // A job with a group of its own is killed as that group (negative key);
    // a process in the shell's own group alone (positive key).
    std::map<pid_t, std::vector<pid_t>> jobs;
    for (const auto& m : *found)
      if (m.group >= 2) jobs[m.group == shell ? m.pid : -m.group].push_back(m.pid);
    if (jobs.empty()) return {};
    for (const auto& [key, members] : jobs) {
      const pid_t expected = key > 0 ? shell : -key;
      bool still = false;
      for (pid_t p : members) {
        if (::getsid(p) == shell && ::getpgid(p) == expected) {
          still = true;
          break;
        }
      }
      if (!still) continue;
      if (::kill(key, SIGKILL) != 0 && errno != ESRCH)
        return std::unexpected(std::string("Could not end terminal job: ") + std::strerror(errno));
    }
    if (std::chrono::steady_clock::now() > deadline)
      return std::unexpected(std::string("Could not end every terminal job"));
    // A killed process shows as running until the kernel has ended it.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace app_lib::term
