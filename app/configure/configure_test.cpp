/*
 * Runs the agent registration against fake tools: small shell scripts placed on a private PATH or
 * under a private HOME. Each script records how it was started and then behaves as the test asks,
 * so a test can compare both the returned Configured value and what the tool really received. The
 * later tests drive configure_mcp and check which agents end up in the settings file, including
 * when that file cannot be written.
 */
#include "app/configure/configure.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>

#include "app/config/settings.hpp"
#include "tests/support/workspace.hpp"

namespace app_lib::configure {
// GoogleTest finds this by argument-dependent lookup, so it has to live in the namespace of
// Configured. Failed comparisons then print as JSON.
void PrintTo(const Configured& c, std::ostream* os) { *os << to_json(c).dump(); }
}  // namespace app_lib::configure

namespace {

namespace fs = std::filesystem;
using app_lib::configure::Configured;
using namespace std::chrono_literals;

// The three lines below are built from this one at start-up, so it must stay above them.
const std::string URL = "http://127.0.0.1:8394/mcp";
const std::string CLAUDE_RAN = "claude mcp add -s user --transport http jeq " + URL;
const std::string GROK_RAN = "grok mcp add -s user jeq --transport http " + URL;
const std::string CODEX_RAN = "codex mcp add jeq --url " + URL;

// A machine of its own: fake agent tools on PATH or under HOME, and a
// configuration home. Each tool records what it was given in <log>/<name>.*
// and then does what its body says.
class Agents : public ::testing::Test {
 protected:
  fs::path bin() const { return dir_ / "bin"; }
  fs::path log(const std::string& name, const std::string& what) const { return dir_ / "log" / (name + "." + what); }
  fs::path settings_file() const { return dir_ / "config/jeq/settings.json"; }

  // Writes an executable script that makes its records first and runs the body last, so they exist
  // even when the body fails or hangs. Without a folder the script goes into the directory on
  // PATH.
  void tool(const std::string& name, const std::string& body, const fs::path& folder = {}) {
    fs::path at = (folder.empty() ? bin() : folder) / name;
    std::string l = (dir_ / "log").string() + "/" + name;
    // The tool's own PATH only: detection sees nothing but the fakes.
    jeq_test::write_file(at, "#!/bin/sh\nPATH=/usr/bin:/bin\n"
                             "printf '%s\\n' \"$@\" > '" + l + ".args'\n"
                             "pwd > '" + l + ".cwd'\n"
                             "cat > '" + l + ".stdin'\n"
                             "ls /proc/self/fd > '" + l + ".fds'\n"
                             "echo $$ > '" + l + ".pid'\n" +
                             body + "\n");
    fs::permissions(at, fs::perms::owner_all);
  }
  std::string recorded(const std::string& name, const std::string& what) const {
    return jeq_test::read_file(log(name, what));
  }
  // A negative pid addresses the whole process group, which reaches a sleep the script started as
  // well. The guard matters because atoi gives 0 for an empty record: kill(0) would hit the test's
  // own group, and kill(-1) every process it may signal.
  void kill_leftovers(const std::string& name) const {
    int pid = std::atoi(recorded(name, "pid").c_str());
    if (pid > 1) kill(-pid, SIGKILL);
  }

 private:
  // Members are built in this order and destroyed in reverse. The directory comes first because
  // the variables below take their paths from it, and it outlives them.
  jeq_test::TempDir dir_;
  jeq_test::ScopedEnv path_{"PATH", (dir_ / "bin").string()};
  jeq_test::ScopedEnv home_{"HOME", (dir_ / "home").string()};
  jeq_test::ScopedEnv xdg_{"XDG_CONFIG_HOME", (dir_ / "config").string()};
  // Present for the side effect of its initialiser. The log folder must exist before a script
  // runs, since the redirections in it do not create directories.
  bool made_ = fs::create_directories(dir_ / "log") && fs::create_directories(dir_ / "bin");
};

// Pins the argument order of each tool, which differs between claude and grok. The scripts print
// one argument per line, so a command line passed as a single joined string would show up as one
// line.
TEST_F(Agents, EachToolGetsItsOwnCommandLineAndNothingElse) {
  struct Case {
    std::string command, ran, args;
  } cases[] = {
      {"claude", CLAUDE_RAN, "mcp\nadd\n-s\nuser\n--transport\nhttp\njeq\n" + URL + "\n"},
      {"grok", GROK_RAN, "mcp\nadd\n-s\nuser\njeq\n--transport\nhttp\n" + URL + "\n"},
      {"codex", CODEX_RAN, "mcp\nadd\njeq\n--url\n" + URL + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    tool(c.command, "exit 0");
    EXPECT_EQ(app_lib::configure::one(c.command, URL), (Configured{c.command, true, "configured", c.ran}));
    EXPECT_EQ(recorded(c.command, "args"), c.args);
    EXPECT_EQ(recorded(c.command, "cwd"), fs::current_path().string() + "\n");
    // An empty record means that cat met the end of input at once: the tool gets no input from the
    // caller and cannot sit waiting for it.
    EXPECT_EQ(recorded(c.command, "stdin"), "");
    // ls adds the folder it lists, so 3 is its own; anything above would be leaked.
    EXPECT_EQ(recorded(c.command, "fds"), "0\n1\n2\n3\n");
  }
}

// Each body makes the tool fail in its own way, and said must come out as one short line. The
// octal escapes in the white space case are U+00A0, U+3000 and U+2003, followed by a carriage
// return, so trimming has to work on scalars at both ends.
TEST_F(Agents, FailuresAreSummedUpInOneLine) {
  std::string x300(300, 'x');
  std::string e200(200, 'e');
  std::string wide = "\xC3\xA9";  // é, two bytes, one scalar
  std::string wide300;
  // 300 two-byte characters make 600 bytes. The cut keeps 200 of them, which is why the expected
  // text below takes 400 bytes.
  for (int i = 0; i < 300; ++i) wide300 += wide;
  struct Case {
    const char* what;
    std::string body;
    std::string said;
  } cases[] = {
      {"stderr, first line blank", "printf '  \\n  the real reason  \\nmore\\n' >&2; echo ignored; exit 1",
       "the real reason"},
      {"blank stderr falls back to stdout", "printf ' \\n\\t\\n' >&2; printf '\\n  from stdout  \\nmore\\n'; exit 2",
       "from stdout"},
      {"silent exit 3", "exit 3", "exited exit status: 3"},
      {"killed by a signal", "kill -KILL $$", "exited signal: 9 (SIGKILL)"},
      {"not UTF-8", "printf '\\377bad\\n' >&2; exit 1", "\xEF\xBF\xBD" "bad"},
      {"Unicode white space trimmed", "printf '\\302\\240\\343\\200\\200 spaced \\342\\200\\203\\r\\n' >&2; exit 1",
       "spaced"},
      {"carriage return before line feed", "printf 'first\\r\\nsecond' >&2; exit 1", "first"},
      {"300 characters are cut to 200", "printf '" + x300 + "' >&2; exit 1", std::string(200, 'x') + "\u2026"},
      {"exactly 200 stay whole", "printf '" + e200 + "\\n' >&2; exit 1", e200},
      {"cut counts characters, not bytes", "printf '" + wide300 + "' >&2; exit 1", wide300.substr(0, 400) + "\u2026"},
      {"a noisy tool is not a problem", "head -c 5000000 /dev/zero | tr '\\0' a >&2; exit 1",
       std::string(200, 'a') + "\u2026"},
  };
  // The noisy case writes 5000000 bytes, beyond the 1048576 kept of a stream. The tool must still
  // be able to finish and exit 1 instead of blocking on a full pipe until the limit.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tool("codex", c.body);
    // The command line is reported for failures too, since the tool did run.
    EXPECT_EQ(app_lib::configure::one("codex", URL), (Configured{"codex", false, c.said, CODEX_RAN}));
  }
}

TEST_F(Agents, ToolsThatCannotStartOrDoNotFinish) {
  tool("grok", "");
  // The call above puts an executable script in place; this swaps its contents for one with an
  // interpreter that does not exist. The tool is therefore still detected, and the failure comes
  // from starting it.
  jeq_test::write_file(bin() / "grok", "#!/nonexistent/interpreter\n");
  EXPECT_EQ(app_lib::configure::one("grok", URL),
            (Configured{"grok", false, "could not run it: No such file or directory", GROK_RAN}));

  tool("claude", "sleep 60");
  // The limit of one second is far below the sleep of 60, and it also covers the singular wording
  // of the message.
  EXPECT_EQ(app_lib::configure::one("claude", URL, 1s),
            (Configured{"claude", false, "did not finish within 1 second, so jeq stopped it.", CLAUDE_RAN}));
  kill_leftovers("claude");

  // Done is done, whatever the tool left running with its output still open.
  tool("codex", "sleep 60 & exit 0");
  // The sleep left in the background holds the output open. Waiting for the end of the output
  // would run into the 30 second limit, so the result has to follow the exit of the tool itself.
  EXPECT_EQ(app_lib::configure::one("codex", URL, 30s), (Configured{"codex", true, "configured", CODEX_RAN}));
  kill_leftovers("codex");
}

// Kimi and gemini are detected, gemini through a folder under HOME, but have no registration row,
// so they get the advice to add the server by hand. The other names match no installed agent, and
// the empty command simply leaves the message starting with a blank. In all cases ran stays empty.
TEST_F(Agents, AgentsNotFoundOrWithoutRegistration) {
  tool("kimi", "exit 0");
  tool("gemini", "exit 0", fs::path(getenv("HOME")) / ".local/bin");
  struct Case {
    std::string command, said;
  } cases[] = {
      {"kimi", "kimi has no `mcp add` command, so jeq will not edit its configuration by hand. Add an HTTP MCP "
               "server named jeq at " + URL + "."},
      {"gemini", "gemini has no `mcp add` command, so jeq will not edit its configuration by hand. Add an HTTP MCP "
                 "server named jeq at " + URL + "."},
      {"claude", "claude is not on this machine any more."},
      {"vim", "vim is not on this machine any more."},
      {"Codex", "Codex is not on this machine any more."},
      {"", " is not on this machine any more."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(app_lib::configure::one(c.command, URL), (Configured{c.command, false, c.said, ""}));
  }
  // A missing record shows that the script was not even started.
  EXPECT_FALSE(fs::exists(log("kimi", "args")));
  EXPECT_FALSE(fs::exists(log("gemini", "args")));
}

TEST_F(Agents, TheToolFoundUnderHomeIsTheOneRun) {
  fs::path home = fs::path(getenv("HOME"));
  // The directory on PATH holds no claude, so this succeeds only when the detected path is the one
  // run. The reported command line still has the bare name.
  tool("claude", "exit 0", home / ".claude/local");
  EXPECT_EQ(app_lib::configure::one("claude", URL), (Configured{"claude", true, "configured", CLAUDE_RAN}));
  EXPECT_TRUE(fs::exists(log("claude", "args")));
}

TEST_F(Agents, SuccessesAreRememberedOnceInTheSettings) {
  tool("codex", "exit 0");
  tool("grok", "exit 0");
  tool("claude", "echo no >&2; exit 1");
  auto commands = [](const std::vector<Configured>& results) {
    std::vector<std::string> out;
    for (const auto& r : results) out.push_back(r.command + (r.ok ? "+" : "-"));
    return out;
  };

  EXPECT_TRUE(app_lib::configure_mcp({}).empty());
  // Neither an empty list nor a list of failures may create the settings file.
  EXPECT_FALSE(fs::exists(settings_file()));
  EXPECT_EQ(commands(app_lib::configure_mcp({"claude", "kimi", "nope"})),
            (std::vector<std::string>{"claude-", "kimi-", "nope-"}));
  EXPECT_FALSE(fs::exists(settings_file()));

  jeq_test::write_file(settings_file(), R"({"mcp":["gemini"],"theme":"dark","zoom":2})");
  // Grok is given twice and gives two results, but one entry in the list. Gemini was in the file
  // already and stays in front, and the unrelated keys survive the rewrite.
  EXPECT_EQ(commands(app_lib::configure_mcp({"claude", "grok", "codex", "grok"})),
            (std::vector<std::string>{"claude-", "grok+", "codex+", "grok+"}));
  auto settings = app_lib::config::settings();
  EXPECT_EQ(settings.mcp, (std::vector<std::string>{"gemini", "grok", "codex"}));
  EXPECT_EQ(settings.theme, "dark");
  EXPECT_EQ(settings.other.at("zoom"), 2);

  // Nothing new to add: written back all the same.
  jeq_test::write_file(settings_file(), R"({"mcp":["codex"]})");
  EXPECT_EQ(commands(app_lib::configure_mcp({"codex"})), (std::vector<std::string>{"codex+"}));
  // The file started as a compact text with one key, so matching the indented full record proves
  // that it was written again.
  EXPECT_EQ(jeq_test::read_file(settings_file()), app_lib::config::pretty(app_lib::config::to_json(app_lib::config::settings())));
  EXPECT_EQ(app_lib::config::settings().mcp, (std::vector<std::string>{"codex"}));
}

TEST_F(Agents, SettingsThatCannotBeWrittenChangeNoAnswer) {
  tool("codex", "exit 0");
  // A directory in the place of the file makes the save fail. The registration has already
  // succeeded by then, so the answer must still be ok.
  fs::create_directories(settings_file());
  EXPECT_EQ(app_lib::configure_mcp({"codex"}), (std::vector<Configured>{{"codex", true, "configured", CODEX_RAN}}));
  EXPECT_TRUE(fs::is_directory(settings_file()));
}

TEST(ConfiguredJson, WritesItsMembersInOrder) {
  EXPECT_EQ(app_lib::configure::to_json({"codex", true, "configured", CODEX_RAN}).dump(),
            R"({"command":"codex","ok":true,"said":"configured","ran":")" + CODEX_RAN + "\"}");
  EXPECT_EQ(app_lib::configure::address(), URL);
}

}  // namespace
