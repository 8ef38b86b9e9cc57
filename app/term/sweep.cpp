#include "sweep.hpp"

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <vector>

#include "app/os/process/process.hpp"
#include "app/text/utf8.hpp"
#include "app/text/words.hpp"
#include "term.hpp"

namespace app_lib::term {

std::vector<pid_t> listed_pids(std::string_view listing) {
  const std::string text = text::utf8_lossy(listing);
  std::vector<pid_t> out;
  for (auto word : text::words(text)) {
    std::string_view digits = word;
    const bool negative = digits.starts_with('-');
    if (digits.starts_with('+') || negative) digits.remove_prefix(1);
    if (digits.empty() || digits.size() > 10) continue;
    std::int64_t n = 0;
    bool ok = true;
    for (char c : digits) {
      ok = ok && c >= '0' && c <= '9';
      n = n * 10 + (c - '0');
    }
    if (negative) n = -n;
    if (ok && n >= 1 && n <= INT32_MAX) out.push_back(static_cast<pid_t>(n));
  }
  return out;
}

std::expected<void, std::string> sweep_jobs(pid_t shell) {
  auto ran = process::run("/bin/ps", {"-axo", "pid="});
  if (!ran) return std::unexpected("Could not enumerate terminal jobs: " + ran.error());
  if (!ran->ok()) return std::unexpected(std::string("Could not enumerate terminal jobs"));
  // A job with a group of its own is killed as that group (negative key);
  // a process in the shell's own group alone (positive key).
  std::map<pid_t, std::vector<pid_t>> jobs;
  for (pid_t p : listed_pids(ran->out)) {
    if (p == shell || ::getsid(p) != shell) continue;
    const pid_t group = ::getpgid(p);
    if (group < 2) continue;
    jobs[group == shell ? p : -group].push_back(p);
  }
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
  return {};
}

}  // namespace app_lib::term
