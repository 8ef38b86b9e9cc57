#include "app/os/git/run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstring>

extern char** environ;

namespace app_lib::git {
namespace {

// Values git reads from GIT_CONFIG_KEY_n/VALUE_n; they beat the repository's
// own .git/config, so a cloned repository cannot make git run its commands.
constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kSafe{{
    {"core.fsmonitor", "false"},
    {"core.hooksPath", "/dev/null"},
}};

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

std::vector<std::string> safe_environment(const std::vector<std::string>& env) {
  std::vector<std::string> out;
  out.reserve(env.size() + 1 + 2 * kSafe.size());
  unsigned count = 0;
  for (const auto& entry : env) {
    if (starts_with(entry, "GIT_CONFIG_COUNT=")) {
      std::string_view value = std::string_view(entry).substr(17);
      unsigned parsed = 0;
      auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), parsed);
      if (ec == std::errc() && ptr == value.data() + value.size()) count = parsed;
      continue;
    }
    out.push_back(entry);
  }
  for (const auto& [key, value] : kSafe) {
    out.push_back("GIT_CONFIG_KEY_" + std::to_string(count) + "=" + std::string(key));
    out.push_back("GIT_CONFIG_VALUE_" + std::to_string(count) + "=" + std::string(value));
    ++count;
  }
  out.push_back("GIT_CONFIG_COUNT=" + std::to_string(count));
  return out;
}

Ran run(const std::filesystem::path& root, const std::vector<std::string>& args) {
  Ran ran;
  std::vector<std::string> argv_s{"git", "-C", root.string()};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> current;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) current.emplace_back(*e);
  std::vector<std::string> env_s = safe_environment(current);
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return ran;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "git", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return ran;
  }
  char buf[65536];
  for (;;) {
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n > 0) {
      ran.out.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return ran;
  }
  if (WIFEXITED(status)) ran.status = WEXITSTATUS(status);
  return ran;
}

}  // namespace app_lib::git
