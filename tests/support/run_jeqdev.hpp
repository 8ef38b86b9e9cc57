#pragma once
// Runs the built jeqdev as a user runs it, for the command tests.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace jeqdev::testing {

struct Ran {
  int code = -1;
  std::string out;
  std::string err;
};

// args is put on a shell command line as it is; `as` goes before the
// program, for a command that runs it (setpriv to drop root, say).
inline Ran jeqdev(const std::string& args, const std::string& as = "") {
  // One file per process: ctest runs the cases side by side.
  const std::string err_path = ::testing::TempDir() + "jeqdev-stderr-" + std::to_string(getpid());
  const std::string cmd = as + std::string(JEQ_BIN_DIR) + "/jeqdev " + args + " 2>" + err_path;
  Ran r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
  const int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (FILE* e = fopen(err_path.c_str(), "r")) {
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, e)) > 0;) r.err.append(buf, n);
    fclose(e);
  }
  std::remove(err_path.c_str());
  return r;
}

}  // namespace jeqdev::testing
