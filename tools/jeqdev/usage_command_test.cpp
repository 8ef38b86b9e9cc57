// jeqdev usage as a user runs it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "tests/support/run_jeqdev.hpp"
#include "tests/support/workspace.hpp"

namespace {

using jeqdev::testing::jeqdev;
namespace fs = std::filesystem;

TEST(UsageCommand, NamesTheProviderOfACommandLine) {
  // After the word provider come the path of the executable and then its command line. A script
  // path or a module name run by an interpreter counts, but code given with -e does not, even if
  // it contains an agent's name. Process ids of zero and below are answered with none and are no
  // error.
  const std::pair<const char*, const char*> cases[] = {
      {"provider /usr/bin/node node /x/node_modules/@openai/codex/bin/codex.js", "codex\n"},
      {"provider /usr/bin/python3 python3 -m kimi_cli", "kimi\n"},
      {"provider /usr/bin/node node -e 'claude'", "none\n"},
      {"provider /usr/bin/cli", "none\n"},
      {"foreground 0", "none\n"},
      {"foreground -4", "none\n"},
  };
  for (const auto& [args, out] : cases) {
    const auto r = jeqdev(std::string("usage ") + args);
    EXPECT_EQ(r.code, 0) << args << r.err;
    EXPECT_EQ(r.out, out) << args;
  }
  // A malformed command line exits with 2 and keeps stdout empty, so a caller can tell it from the
  // answer none, which exits with 0.
  for (const char* bad : {"", "provider", "foreground x", "read /h nobody", "read /h claude --repeat 0", "nope"}) {
    const auto r = jeqdev(std::string("usage ") + bad);
    EXPECT_EQ(r.code, 2) << bad;
    EXPECT_EQ(r.out, "") << bad;
  }
}

// A running process: the name it was started under decides, and an
// executable replaced under it is still named by its path.
TEST(UsageCommand, NamesTheAgentOfARunningProcess) {
  jeq_test::TempDir dir;
  const fs::path copy = dir / "claude";
  fs::copy_file("/bin/sleep", copy);
  // In the first case the name given at the start is the only hint, in the last it is the only
  // thing that misleads: the process calls itself x, but its executable is named claude.
  const struct {
    std::string program;
    std::string argv0;
    const char* want;
  } cases[] = {
      {"/bin/sleep", "claude", "claude\n"},
      {"/bin/sleep", "sleep", "none\n"},
      {copy.string(), "x", "claude\n"},
  };
  for (const auto& c : cases) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::execl(c.program.c_str(), c.argv0.c_str(), "30", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    // Once it runs the program (its command line shows the new name), which
    // takes a while on a loaded machine.
    for (int i = 0; i < 1000; ++i) {
      // Between fork and exec the child still shows the command line of the test. The NUL that
      // ends the first argument is part of the comparison, so x does not match a longer name that
      // merely begins with it.
      if (jeq_test::read_file("/proc/" + std::to_string(pid) + "/cmdline").starts_with(c.argv0 + '\0')) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Possible only after the exec has been seen; removed earlier, the program could not be
    // started. No later case uses the copy.
    if (c.program == copy.string()) fs::remove(copy);  // "/proc/PID/exe" now ends in " (deleted)"
    const auto r = jeqdev("usage foreground " + std::to_string(pid));
    EXPECT_EQ(r.out, c.want) << c.program << " " << c.argv0;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // Ended: ps finds nothing.
    EXPECT_EQ(jeqdev("usage foreground " + std::to_string(pid)).out, "none\n");
  }
}

// One line of a Codex session log. The window of 300 minutes is what the answer labels "5-hour",
// and since no reset time is given, the answer has null for it.
std::string event(const std::string& ts, int percent) {
  return R"({"timestamp":")" + ts + R"(","type":"event_msg","payload":{"type":"token_count","rate_limits":)" +
         R"({"primary":{"used_percent":)" + std::to_string(percent) + R"(,"window_minutes":300}}}})" + "\n";
}

// Standard output of a shell command line.
std::string shell(const std::string& line) {
  // Returns an empty string if the command cannot be started.
  std::string out;
  if (FILE* p = ::popen(line.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    ::pclose(p);
  }
  return out;
}

// `jeqdev usage read` under strace, which records every open in `trace`.
std::string traced_read(const fs::path& home, const char* provider, int repeat, const fs::path& trace) {
  // Follows child processes and threads too, and writes the trace to a file, so that what comes
  // back is the output of jeqdev alone.
  return shell("strace -f -e trace=open,openat -o " + trace.string() + " " + JEQ_BIN_DIR + "/jeqdev usage read " +
               home.string() + " " + provider + " --repeat " + std::to_string(repeat));
}

// How often strace saw each file opened.
int opens(const std::string& trace, const fs::path& path) {
  int n = 0;
  // The quotes that strace prints around a path are searched for as well, so a longer path that
  // contains this one is not counted.
  const std::string quoted = "\"" + path.string() + "\"";
  for (std::size_t at = trace.find(quoted); at != std::string::npos; at = trace.find(quoted, at + 1)) ++n;
  return n;
}

TEST(UsageCommand, ReadsEachUnchangedFileOnce) {
  jeq_test::TempDir home;
  const fs::path day = home / ".codex/sessions/2025/06/01";
  std::vector<fs::path> logs;
  // Modification times rise from 1000 to 1016, so logs[0] is the oldest and the last one, with 16
  // percent, the newest. They are set by hand because files written in quick succession could end
  // up with equal times.
  for (int i = 0; i < 17; ++i) {
    logs.push_back(day / ("rollout-" + std::to_string(100 + i) + ".jsonl"));
    jeq_test::write_file(logs.back(), event("2025-06-01T10:00:" + std::to_string(10 + i) + "Z", i));
    jeq_test::set_mtime(logs.back(), 1000 + i);
  }
  const fs::path trace = home / "trace";
  // The newest event is from 10:00:26 on 1 June 2025, which is 1748772026 in Unix time.
  const std::string line =
      R"({"provider":"codex","source":"session","observed_at":1748772026,"windows":[{"label":"5-hour","used_percent":16.0,"resets_at":null}]})";
  EXPECT_EQ(traced_read(home.path(), "codex", 3, trace), line + "\n" + line + "\n" + line + "\n");
  const std::string seen = jeq_test::read_file(trace);
  // An empty trace would satisfy the check for zero opens below, so the test stops here if strace
  // recorded nothing.
  ASSERT_FALSE(seen.empty()) << "strace wrote nothing";
  EXPECT_EQ(opens(seen, logs[0]), 0);  // the 17th newest is never read
  // Three reads but a single open: the second and third are answered from what the first one kept,
  // as the files have not changed.
  for (std::size_t i = 1; i < logs.size(); ++i) EXPECT_EQ(opens(seen, logs[i]), 1) << logs[i];

  // The Claude files likewise; a link in the status file's place is not read.
  jeq_test::write_file(home / ".claude.json",
                       R"({"cachedUsageUtilization":{"fetchedAtMs":1750000000000,"utilization":{"seven_day":{"utilization":3}}}})");
  const fs::path status = home / ".config/jeq/usage/claude.json";
  fs::create_directories(status.parent_path());
  // The link leads to a file that exists and can be read, so a reader that followed it would open
  // the status path, which the count of 0 below rules out.
  fs::create_symlink(home / ".claude.json", status);
  // The source is the cache in .claude.json, whose time in milliseconds, 1750000000000, is
  // reported in seconds.
  const std::string cached =
      R"({"provider":"claude","source":"cache","observed_at":1750000000,"windows":[{"label":"Weekly","used_percent":3.0,"resets_at":null}]})";
  EXPECT_EQ(traced_read(home.path(), "claude", 2, trace), cached + "\n" + cached + "\n");
  const std::string claude_seen = jeq_test::read_file(trace);
  EXPECT_EQ(opens(claude_seen, home / ".claude.json"), 1);
  EXPECT_EQ(opens(claude_seen, status), 0);

  // These three have no files in the home, and the answer is still a complete object, with the
  // source unavailable and no windows.
  for (const char* other : {"grok", "kimi", "gemini"}) {
    const auto o = jeqdev("usage read " + home.path().string() + " " + other);
    EXPECT_EQ(o.out, std::string(R"({"provider":")") + other +
                         R"(","source":"unavailable","observed_at":null,"windows":[]})" + "\n");
  }
}

}  // namespace
