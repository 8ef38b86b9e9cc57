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

}  // namespace jeq_test
