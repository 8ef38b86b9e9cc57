#pragma once
// Fake command-line tools for tests that start outside programs.
#include <filesystem>
#include <string>

#include "tests/support/workspace.hpp"

namespace jeq_test {

// Writes an executable shell script at `at` that records what it was given in
// `log`.args (one argument a line), .cwd, .stdin, .fds (its open descriptors,
// as ls lists them: the inherited ones plus the folder ls reads) and .pid,
// and then runs `body`. The script sets its own PATH, so the PATH a test
// gives the program under test may hold nothing but fakes.
inline void fake_tool(const fs::path& at, const fs::path& log, const std::string& body) {
  const std::string l = log.string();
  write_file(at, "#!/bin/sh\nPATH=/usr/bin:/bin\n"
                 "printf '%s\\n' \"$@\" > '" + l + ".args'\n"
                 "pwd > '" + l + ".cwd'\n"
                 "cat > '" + l + ".stdin'\n"
                 "ls /proc/self/fd > '" + l + ".fds'\n"
                 "echo $$ > '" + l + ".pid'\n" +
                 body + "\n");
  fs::permissions(at, fs::perms::owner_all);
}

// A machine of a test's own for programs that look for tools: PATH is only
// bin(), HOME is home() (not created), the configuration home is under
// config(), and log() is a folder for what fake tools record.
class FakeMachine {
 public:
  fs::path bin() const { return dir_ / "bin"; }
  fs::path home() const { return dir_ / "home"; }
  fs::path config() const { return dir_ / "config"; }
  fs::path log() const { return dir_ / "log"; }
  fs::path settings_file() const { return config() / "jeq/settings.json"; }

 private:
  TempDir dir_;
  ScopedEnv path_{"PATH", bin().string()};
  ScopedEnv home_{"HOME", home().string()};
  ScopedEnv xdg_{"XDG_CONFIG_HOME", config().string()};
  bool made_ = fs::create_directories(log()) && fs::create_directories(bin());
};

}  // namespace jeq_test
