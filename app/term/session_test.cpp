/*
 * Runs real child processes on pseudo-terminals and checks what a session delivers, what the shell
 * receives and what is left once it closes. Tests of plain output start /bin/sh with a script,
 * while those about jobs type command lines into an interactive bash through the session's writer.
 * Output reaches a Collector from the session's own thread, so the tests wait for a text, an end
 * or a process state before they judge. Processes are looked up by the shell's pid, which doubles
 * as its session id.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <thread>

#include "app/term/term.hpp"
#include "app/term/testing.hpp"
#include "tests/support/workspace.hpp"

namespace {

namespace term = app_lib::term;
using jeq_test::ScopedEnv;
using jeq_test::TempDir;
using term_testing::Collector;

// The environment is spelled out in full, so nothing set around the test run reaches the script.
term::Command sh(const std::string& script, const std::string& cwd = "/") {
  return {"/bin/sh", {"-c", script}, {"PATH=/usr/bin:/bin", "HOME=/"}, cwd};
}

// Compares the whole NAME=value entry: a variable present with another value counts as absent.
bool has(const std::vector<std::string>& env, const std::string& entry) {
  return std::find(env.begin(), env.end(), entry) != env.end();
}

TEST(Shell, StartsALoginShellWithoutTheAgentsSessionVariables) {
  ScopedEnv shell_var("SHELL", "/bin/bash");
  const char* removed[] = {"CLAUDE_CODE_", "CLAUDE_CODE_ENTRYPOINT", "CLAUDE_EFFORT", "CLAUDECODE",
                           "CLAUDE_PID",   "CODEX_THREAD_ID",        "CODEX_SESSION_ID"};
  // Near misses that a loose match would drop: XCLAUDE_CODE_X holds a removed prefix, but not at
  // its start.
  const char* kept[] = {"CLAUDE", "CODEX_HOME", "CLAUDE_CODEX", "XCLAUDE_CODE_X"};
  std::vector<std::unique_ptr<ScopedEnv>> set;
  for (const char* name : removed) set.push_back(std::make_unique<ScopedEnv>(name, "1"));
  for (const char* name : kept) set.push_back(std::make_unique<ScopedEnv>(name, "1"));
  ScopedEnv term_var("TERM", "dumb");
  auto command = term::shell("/some/dir");
  ASSERT_TRUE(command) << command.error();
  EXPECT_EQ(command->program, "/bin/bash");
  EXPECT_EQ(command->args, (std::vector<std::string>{"-l", "-i"}));
  EXPECT_EQ(command->cwd, "/some/dir");
  for (const char* name : removed) EXPECT_FALSE(has(command->env, std::string(name) + "=1")) << name;
  for (const char* name : kept) EXPECT_TRUE(has(command->env, std::string(name) + "=1")) << name;
  // The inherited entry must be gone, not just followed by a second TERM, since programs differ in
  // which duplicate they take.
  EXPECT_FALSE(has(command->env, "TERM=dumb"));
  EXPECT_EQ(command->env.back(), "TERM=xterm-256color");
}

TEST(Shell, NeedsShellSet) {
  for (std::optional<std::string> value : {std::optional<std::string>(), std::optional<std::string>("")}) {
    ScopedEnv shell_var("SHELL", value);
    auto command = term::shell("/");
    ASSERT_FALSE(command);
    EXPECT_EQ(command.error(), "SHELL is not set");
  }
}

TEST(Session, StreamsEveryLineInOrderAndEndsOnce) {
  Collector out;
  auto session = term::Session::open("main", "/", sh("seq 1 10000"), 24, 80, out.deliver());
  ASSERT_TRUE(session) << session.error();
  ASSERT_TRUE(out.wait_end());
  std::string expected;
  // The terminal turns each newline the program writes into a carriage return and newline.
  for (int i = 1; i <= 10000; ++i) expected += std::to_string(i) + "\r\n";
  EXPECT_EQ(out.text(), expected);
  // The slave's end reads as EIO: an end, and no error before it.
  EXPECT_EQ(out.error(), "");
  // Closing twice must succeed both times and add no second end.
  ASSERT_TRUE((*session)->close());
  ASSERT_TRUE((*session)->close());
  EXPECT_EQ(out.ends(), 1);
  EXPECT_TRUE(out.end_is_last());
}

TEST(Session, ARefusedDeliveryStopsTheReaderWhichStillSendsTheEnd) {
  Collector out;
  // Set before the open, so that even the first delivery is answered with false.
  out.refuse();
  // The sleep outlasts the 20 s that wait_end allows, so an end seen in time cannot come from the
  // script finishing.
  auto session = term::Session::open("main", "/", sh("echo one; sleep 30"), 24, 80, out.deliver());
  ASSERT_TRUE(session) << session.error();
  ASSERT_TRUE(out.wait_end());
  EXPECT_TRUE(out.end_is_last());
  EXPECT_TRUE((*session)->close());
}

TEST(Session, TheShellHoldsOnlyItsTerminal) {
  // A descriptor the test leaves inheritable must not reach the shell.
  const int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  Collector out;
  auto session = term::Session::open("main", "/", sh("echo ready; sleep 30"), 24, 80, out.deliver());
  ASSERT_TRUE(session) << session.error();
  // Text from the script proves that the exec is over; before it the child could still show
  // descriptors copied from the test.
  ASSERT_TRUE(out.wait_text("ready"));
  const auto fds = term_testing::descriptors((*session)->pid());
  ::close(leaked);
  // An empty list would pass the loop below unnoticed and leave fds[0] out of range.
  ASSERT_FALSE(fds.empty());
  for (const auto& target : fds) EXPECT_TRUE(target.starts_with("/dev/pts/")) << target;
  // Beyond being terminals, all descriptors must name the same one as the first.
  EXPECT_EQ(std::count(fds.begin(), fds.end(), fds[0]), static_cast<long>(fds.size()));
  EXPECT_TRUE((*session)->close());
}

TEST(Session, OpenFailuresLeaveNothingOpen) {
  TempDir dir;
  jeq_test::write_file(dir / "file", "x");
  // The listing's own directory handle is counted here and again at the end, so it cancels out.
  const auto before = term_testing::descriptors(::getpid()).size();
  struct {
    std::string path;
    term::Command command;
    // The first two cases fail on the path argument, as their command is valid; the last two fail
    // in starting the program, /etc/passwd because it has no execute permission.
    std::string error;
  } cases[] = {
      {(dir / "file").string(), sh("true"), (dir / "file").string() + " is not a directory"},
      {(dir / "missing").string(), sh("true"), (dir / "missing").string() + " is not a directory"},
      {"/", {"/nonexistent/shell", {}, {}, "/"}, "No such file or directory"},
      {"/", {"/etc/passwd", {}, {}, "/"}, "Permission denied"},
  };
  for (const auto& c : cases) {
    Collector out;
    auto session = term::Session::open("main", c.path, c.command, 24, 80, out.deliver());
    ASSERT_FALSE(session) << c.path;
    EXPECT_EQ(session.error(), c.error);
    EXPECT_EQ(out.ends(), 0);
  }
  EXPECT_EQ(term_testing::descriptors(::getpid()).size(), before);
}

// Job control needs bash: each job gets a process group of its own.
struct Bash {
  // Declared before home_var, whose initializer reads its path.
  TempDir home;
  ScopedEnv shell{"SHELL", "/bin/bash"};
  ScopedEnv home_var{"HOME", home.path().string()};
  Collector out;
  std::unique_ptr<term::Session> session;

  Bash() {
    auto command = term::shell(home.path().string());
    EXPECT_TRUE(command);
    auto opened = term::Session::open("main", home.path().string(), *command, 24, 80, out.deliver());
    EXPECT_TRUE(opened) << opened.error();
    if (opened) session = std::move(*opened);
  }
  // The session's thread delivers into `out`, so the session has to end while `out` still exists.
  ~Bash() { session.reset(); }
  void type(const std::string& line) {
    auto writer = session->writer();
    const std::string text = line + "\n";
    // This only queues the line: success does not mean that the shell has read it.
    auto wrote = term::write_bytes(*writer, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    EXPECT_TRUE(wrote) << wrote.error();
  }
  // Types a command and waits for its marker, which only its output holds.
  bool run(const std::string& line, const std::string& marker = "done") {
    // The terminal echoes the typed line with $((6*7)) unexpanded, so for marker "a" only the
    // output holds "@a42". The wait searches all text so far, so each run on one Bash needs a
    // marker of its own.
    type(line + "; echo @" + marker + "$((6*7))");
    return out.wait_text("@" + marker + "42");
  }
};

TEST(Session, ResizeReachesTheShell) {
  Bash bash;
  ASSERT_TRUE(bash.run("stty size", "a"));
  EXPECT_NE(bash.out.text().find("24 80"), std::string::npos);
  ASSERT_TRUE(bash.session->resize(30, 100));
  ASSERT_TRUE(bash.run("stty size", "b"));
  EXPECT_NE(bash.out.text().find("30 100"), std::string::npos);
  // The echoed input still shows $TERM by name, so the expanded text below can only be output.
  ASSERT_TRUE(bash.run(R"(echo "[$TERM|${CLAUDE_EFFORT-unset}]")", "c"));
  EXPECT_NE(bash.out.text().find("[xterm-256color|unset]"), std::string::npos);
}

TEST(Session, CloseEndsTheShellWithEveryJobButThoseThatLeftWithSetsid) {
  Bash bash;
  // The pid as the fraction, as in "sleep 1003.4321", lets pgrep match this run's process alone.
  const std::string loose = "sleep 1003." + std::to_string(::getpid());
  // The closing "sleep 0" is there because run() appends "; echo", and "&" directly before ";" is
  // a syntax error.
  ASSERT_TRUE(bash.run("sleep 1001 & setsid " + loose + " & sleep 0", "bg"));
  bash.type("sleep 1002");
  const pid_t shell = bash.session->pid();
  // The background job, the foreground program and the shell itself, and the
  // job that left, once setsid has run it.
  std::string escaped;
  // The condition runs with the Collector's lock held, so it must not call the Collector's own
  // methods.
  ASSERT_TRUE(bash.out.wait_for([&](const std::string&) {
    if (bash.session->foreground() == shell || term_testing::in_session(shell).size() < 3) return false;
    escaped = term_testing::run("pgrep -x -f '" + loose + "'");
    return !escaped.empty();
  })) << term_testing::run("ps -o pid,pgid,sid,stat,args -s " + std::to_string(shell)) << bash.out.text();
  ASSERT_TRUE(bash.session->close());
  EXPECT_EQ(bash.out.ends(), 1);
  EXPECT_EQ(term_testing::in_session_settled(shell), std::vector<pid_t>{})
      << term_testing::run("ps -o pid,ppid,pgid,sid,stat,args -s " + std::to_string(shell));
  // setsid made its own session: it survives, and is ended here.
  ASSERT_FALSE(escaped.empty());
  ::kill(std::stoi(escaped), SIGKILL);
}

// A spawner still forking when the close comes, each child in a process
// group of its own (job control on in a script): children made after any
// one look at the session are found by the next.
TEST(Session, CloseEndsASpawnersChildrenInGroupsOfTheirOwn) {
  const std::string spawner = "bash -c 'set -m; for i in $(seq 300); do sleep 1000 & done; wait'";
  struct {
    const char* name;
    std::string line;
  } cases[] = {
      {"in the background", spawner + " & sleep 0"},
      {"in the foreground", spawner},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bash bash;
    bash.type(c.line);
    const pid_t shell = bash.session->pid();
    // Seventeen processes out of some 300 to come: the spawner is under way, and the close is
    // likely to land amid its forks.
    ASSERT_TRUE(bash.out.wait_for([&](const std::string&) { return term_testing::in_session(shell).size() > 16; }));
    ASSERT_TRUE(bash.session->close());
    EXPECT_EQ(term_testing::in_session_settled(shell), std::vector<pid_t>{})
        << term_testing::run("ps -o pid,ppid,pgid,sid,stat,args -s " + std::to_string(shell));
    EXPECT_EQ(bash.out.ends(), 1);
  }
}

TEST(Session, AJobLeftAfterTheShellExitedIsEndedByTheClose) {
  Bash bash;
  ASSERT_TRUE(bash.run("sleep 1001 & sleep 0", "bg"));
  const pid_t shell = bash.session->pid();
  // By default bash exits without signalling a running background job.
  bash.type("exit");
  // The shell is gone but not reaped; its job runs on in its session and
  // holds the terminal, so no end has come yet.
  ASSERT_TRUE(bash.out.wait_for([&](const std::string&) { return term_testing::state_of(shell) == 'Z'; }));
  // The one left is the sleep, since in_session skips the ended shell.
  EXPECT_EQ(term_testing::in_session(shell).size(), 1u);
  EXPECT_EQ(bash.out.ends(), 0);
  // The unreaped shell keeps its pid from being reused, so the number still names this session
  // when the close looks for jobs.
  ASSERT_TRUE(bash.session->close());
  EXPECT_EQ(term_testing::in_session_settled(shell), std::vector<pid_t>{});
  EXPECT_EQ(bash.out.ends(), 1);
}

}  // namespace
