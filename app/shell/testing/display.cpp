#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include "driver.hpp"

namespace app_shell::testing {
namespace {

pid_t server = 0;
std::string home;

void stop_server() {
  if (server > 0) {
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
  }
  std::error_code ec;
  if (!home.empty()) std::filesystem::remove_all(home, ec);
}

// WebKit keeps its caches and local storage in the XDG cache and data
// folders: the tests get folders of their own so the user's are neither read
// nor written. The configuration home is the tests' own business.
void private_home() {
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/jeq-window-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  home = tmpl;
  for (const char* var : {"XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
    const std::string dir = home + "/" + var;
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    setenv(var, dir.c_str(), 1);
  }
}

}  // namespace

void ensure_display() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Quiet and self-contained: no accessibility bus, X11 only.
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GDK_BACKEND", "x11", 1);
    private_home();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    server = fork();
    ASSERT_GE(server, 0);
    if (server == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1200x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start (is the xvfb package installed?)";
    setenv("DISPLAY", (":" + number).c_str(), 1);
    std::atexit(stop_server);
  });
}

}  // namespace app_shell::testing
