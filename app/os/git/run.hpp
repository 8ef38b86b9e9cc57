#pragma once
// Running the `git` program on a repository without letting the repository's
// own configuration run commands (fsmonitor, hooks).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app_lib::git {

struct Ran {
  int status = -1;     // exit status; -1 when git could not start or was killed
  std::string out;     // standard output, raw bytes
  bool ok() const { return status == 0; }
};

// Runs `git -C <root> <args...>` found through PATH, standard input empty,
// standard error read and dropped. Never throws.
Ran run(const std::filesystem::path& root, const std::vector<std::string>& args);

// The environment entries that switch off commands a repository may configure,
// appended after any GIT_CONFIG_* entries already in `env`.
std::vector<std::string> safe_environment(const std::vector<std::string>& env);

}  // namespace app_lib::git
