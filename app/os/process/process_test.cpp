/*
 * Runs real shells and small scripts through run and checks what comes back: exit codes, signals,
 * output, start errors and time limits. Several scripts print facts about their own process, such
 * as pid, group or open descriptors, and the tests read them back from the captured output.
 */
#include "app/os/process/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/workspace.hpp"

namespace {

namespace fs = std::filesystem;
using app_lib::process::Finished;
using app_lib::process::Options;
using app_lib::process::run;
using namespace std::chrono_literals;

Finished sh(const std::string& script, Options options = {}) {
  auto done = run("/bin/sh", {"-c", script}, options);
  EXPECT_TRUE(done.has_value()) << done.error();
  return done.value_or(Finished{});
}

void write_exec(const fs::path& path, const std::string& text, fs::perms perms = fs::perms::owner_all) {
  // The temporary stream is closed at the end of this statement; executing a file still open for
  // writing would fail with ETXTBSY.
  std::ofstream(path) << text;
  fs::permissions(path, perms);
}

// Kills what a test left running in the group a shell reported as its own pid.
void kill_group(const std::string& pid_line) {
  int pid = std::atoi(pid_line.c_str());
  // Text that is not a number gives 0, and kill would take 0 as the test's own group and -1 as
  // every process it may signal.
  if (pid > 1) kill(-pid, SIGKILL);
}

TEST(ProcessRun, ReportsHowTheProgramEnded) {
  struct Case {
    std::string script;
    std::optional<int> code;
    int signal;
    std::string out, err, said;
  } cases[] = {
      {"printf out; printf err >&2", 0, 0, "out", "err", "exit status: 0"},
      {"printf 'two\\nlines'; exit 3", 3, 0, "two\nlines", "", "exit status: 3"},
      {"echo gone >&2; kill -9 $$", std::nullopt, SIGKILL, "", "gone\n", "signal: 9 (SIGKILL)"},
      {"kill -TERM $$", std::nullopt, SIGTERM, "", "", "signal: 15 (SIGTERM)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    Finished done = sh(c.script);
    EXPECT_EQ(done.code, c.code);
    EXPECT_EQ(done.signal, c.signal);
    EXPECT_EQ(done.out, c.out);
    EXPECT_EQ(done.err, c.err);
    EXPECT_FALSE(done.timed_out);
    EXPECT_EQ(app_lib::process::describe(done), c.said);
  }
}

TEST(ProcessRun, DescribesACoreDump) {
  Finished done;
  done.signal = SIGABRT;
  done.core = true;
  EXPECT_EQ(app_lib::process::describe(done), "signal: 6 (SIGABRT) (core dumped)");
}

TEST(ProcessRun, ArgumentsEnvironmentAndDirectoryArriveAsGiven) {
  jeq_test::TempDir dir;
  Options options;
  options.env = std::vector<std::string>{"ONLY=this one"};
  options.cwd = dir.path();
  // sh takes "zero" as $0, so "$@" starts at "a b". printf repeats its format for each argument,
  // and the empty one shows up as the second bar in "a b||".
  auto done = run("/bin/sh", {"-c", "printf '%s|' \"$@\"; env | grep -v '^PWD=' | sort; pwd", "zero", "a b", "", "'\"*"},
                  options);
  ASSERT_TRUE(done) << done.error();
  // sh puts a few variables of its own in its environment; ONLY must be there untouched.
  EXPECT_TRUE(done->out.starts_with("a b||'\"*|")) << done->out;
  EXPECT_NE(done->out.find("ONLY=this one\n"), std::string::npos) << done->out;
  EXPECT_TRUE(done->out.ends_with(fs::canonical(dir.path()).string() + "\n")) << done->out;
}

TEST(ProcessRun, ChildSeesOnlyNullInputItsOwnGroupAndDefaultSignals) {
  // Descriptors a parent leaves inheritable, and a signal it ignores, must not reach the child.
  int loose = ::open("/dev/null", O_RDONLY);
  // A lower number would be replaced by the child's own 0-2 and prove nothing.
  ASSERT_GE(loose, 3);
  auto old = signal(SIGPIPE, SIG_IGN);
  // cat ends at once on /dev/null and prints nothing, so the output is four lines: the target of
  // descriptor 0, the open descriptors, the pid with its process group (field 5 of stat), and the
  // mask of ignored signals.
  Finished done = sh(
      "cat; readlink /proc/$$/fd/0; echo $(ls /proc/self/fd);"
      " echo $$ $(cut -d' ' -f5 /proc/$$/stat); grep SigIgn /proc/$$/status");
  signal(SIGPIPE, old);
  ::close(loose);
  std::istringstream lines(done.out);
  std::string null_in, fds, group, ignored;
  std::getline(lines, null_in);
  std::getline(lines, fds);
  std::getline(lines, group);
  std::getline(lines, ignored);
  EXPECT_EQ(null_in, "/dev/null");
  // ls holds the folder it lists open: one more than it inherited, the lowest free number.
  std::istringstream listed(fds);
  std::vector<int> open_fds;
  for (int fd; listed >> fd;) open_fds.push_back(fd);
  std::sort(open_fds.begin(), open_fds.end());
  EXPECT_EQ(open_fds, (std::vector<int>{0, 1, 2, 3})) << fds;
  auto blank = group.find(' ');
  ASSERT_NE(blank, std::string::npos);
  EXPECT_EQ(group.substr(0, blank), group.substr(blank + 1)) << "pid and process group differ";
  // Signal n is bit n-1 of the hexadecimal mask, so SIGPIPE, 13, is 0x1000.
  unsigned long long mask = std::stoull(ignored.substr(ignored.find(':') + 1), nullptr, 16);
  EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << ignored;
}

TEST(ProcessRun, StartFailuresCarryTheSystemText) {
  jeq_test::TempDir dir;
  write_exec(dir / "plain", "#!/bin/sh\nexit 0\n", fs::perms::owner_read | fs::perms::owner_write);
  write_exec(dir / "no-interpreter", "#!/nonexistent/interpreter\n");
  // The literal is split because \x7fE would be read as one longer hex escape. Six bytes are too
  // few for an ELF header, so execve gives ENOEXEC.
  write_exec(dir / "garbage", std::string("\x7f" "ELF\x01\x02", 6));
  fs::create_directory(dir / "folder");
  // A missing interpreter gives ENOENT although the script exists; a missing working directory
  // fails in chdir, before execve is tried.
  struct Case {
    std::string program;
    bool search_path;
    std::optional<fs::path> cwd;
    std::string text;
  } cases[] = {
      {(dir / "missing").string(), false, std::nullopt, std::strerror(ENOENT)},
      {(dir / "plain").string(), false, std::nullopt, std::strerror(EACCES)},
      {(dir / "folder").string(), false, std::nullopt, std::strerror(EACCES)},
      {(dir / "no-interpreter").string(), false, std::nullopt, std::strerror(ENOENT)},
      {(dir / "garbage").string(), false, std::nullopt, std::strerror(ENOEXEC)},
      {"jeq-no-such-program-anywhere", true, std::nullopt, std::strerror(ENOENT)},
      {"/bin/sh", false, dir / "missing", std::strerror(ENOENT)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    Options options;
    options.search_path = c.search_path;
    options.cwd = c.cwd;
    auto done = run(c.program, {}, options);
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error(), c.text);
  }
}

TEST(ProcessRun, SearchesThePathOfTheGivenEnvironment) {
  jeq_test::TempDir first, second;
  write_exec(first / "tool", "echo not me\n", fs::perms::owner_read);
  fs::create_directory(first / "tool2");
  write_exec(second / "tool", "#!/bin/sh\necho second\n");
  Options options;
  options.search_path = true;
  options.env = std::vector<std::string>{"PATH=" + first.path().string() + ":" + second.path().string()};
  auto done = run("tool", {}, options);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->out, "second\n");
}

TEST(ProcessRun, ReadsBothOutputsTogetherAndKeepsOnlyTheCap) {
  // Far more than a pipe holds on each stream: reading one after the other would stall.
  Options big;
  big.limit = 60s;
  // The shell fills stderr before it writes any stdout, so a reader that drained stdout first
  // would hang. 400000 and the late 5 bytes make 400005.
  Finished both = sh("head -c 400000 /dev/zero >&2; head -c 300000 /dev/zero; head -c 5 /dev/zero >&2", big);
  EXPECT_FALSE(both.timed_out);
  EXPECT_EQ(both.out.size(), 300000u);
  EXPECT_EQ(both.err.size(), 400005u);

  Options capped = big;
  capped.keep = 1 << 20;
  // Only 1048576 of the 3000000 bytes are kept, yet exit code 4 and the tail show that the script
  // ran to its end.
  Finished cut = sh("head -c 3000000 /dev/zero; echo tail >&2; exit 4", capped);
  EXPECT_FALSE(cut.timed_out);
  EXPECT_EQ(cut.code, 4);
  EXPECT_EQ(cut.out.size(), std::size_t{1} << 20);
  EXPECT_EQ(cut.err, "tail\n");
}

TEST(ProcessRun, WaitEndsWithTheChildEvenWhenALeftoverHoldsItsOutput) {
  Options options;
  options.limit = 60s;
  // The sleep inherits both pipes and outlives the shell, so end of file would come only after two
  // minutes. The printed $$ is also the group's number, which kill_group needs.
  Finished done = sh("sleep 120 & echo $$; echo bye >&2; exit 5", options);
  kill_group(done.out);
  EXPECT_FALSE(done.timed_out);
  EXPECT_EQ(done.code, 5);
  EXPECT_EQ(done.err, "bye\n");
}

// A killed process may stay as a zombie until its new parent reaps it, so state Z counts as gone.
bool gone(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // The command name may hold blanks and brackets, so the last ')' is looked for; in "7 (sleep) S
  // 1" the state is two characters after it.
  auto close = line.rfind(')');
  return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

TEST(ProcessRun, TimeLimitKillsTheWholeGroup) {
  Options options;
  // Long enough for a loaded machine to start the shell and its background job.
  options.limit = 3s;
  Finished done = sh("sleep 120 & echo $!; sleep 120", options);
  EXPECT_TRUE(done.timed_out);
  EXPECT_FALSE(done.code.has_value());
  EXPECT_EQ(done.signal, SIGKILL);
  int grandchild = std::atoi(done.out.c_str());
  // Stops here on 0, which the kill further down would take as the test's own group.
  ASSERT_GT(grandchild, 1) << done.out;
  bool dead = false;
  // run reaps only the shell, so the sleep's end is polled for, up to 500 times 10 ms, or 5
  // seconds.
  for (int i = 0; i < 500 && !dead; ++i) {
    dead = gone(grandchild);
    if (!dead) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(dead) << "the background sleep outlived its group";
  if (!dead) kill(grandchild, SIGKILL);

  // A program that never stops writing is stopped all the same.
  options.keep = 1000;
  Finished noisy = sh("exec yes", options);
  EXPECT_TRUE(noisy.timed_out);
  EXPECT_EQ(noisy.out.size(), 1000u);
}

}  // namespace
