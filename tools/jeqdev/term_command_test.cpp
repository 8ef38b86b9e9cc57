// Terminal sessions on real pseudo-terminals, through the page's commands
// as `jeqdev invoke --script` runs them.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/support/run_jeqdev.hpp"
#include "tests/support/workspace.hpp"

namespace {

using jeqdev::testing::jeqdev;
using nlohmann::json;
namespace fs = std::filesystem;

// What Script::run makes of the output of one script. Answers and the end of the terminal's output
// share the list order, so a test can tell which came first by comparing two positions from at().
struct Ran {
  std::map<int, std::string> answers;  // line number: "ok JSON" or "err TEXT"
  std::vector<json> messages;          // on the channel "out", in order
  std::vector<std::string> order;      // "answer N", "end" as they came
  std::string text;                    // the bytes of every data message
  // The output as it came, for failure messages.
  std::string raw;
  int ends() const {
    return static_cast<int>(std::count(order.begin(), order.end(), "end"));
  }
  // For something that never came this is the size of the list, which is greater than any real
  // position. In a comparison it therefore counts as later than everything that did come.
  std::size_t at(const std::string& what) const {
    return static_cast<std::size_t>(std::find(order.begin(), order.end(), what) - order.begin());
  }
};

// Collects the lines of a script through chained calls, then runs them all at once in run(). Each
// call adds one line, and the answers are keyed by line number from 1, so inserting a call shifts
// the numbers a test expects after it. home has to be declared before home_var, whose initializer
// uses its path.
struct Script {
  jeq_test::TempDir home;
  jeq_test::ScopedEnv home_var{"HOME", home.path().string()};
  jeq_test::ScopedEnv shell{"SHELL", "/bin/bash"};
  std::string lines;

  Script& line(const std::string& text) {
    lines += text + "\n";
    return *this;
  }
  // An empty path stands for the temporary home. Commands for the window main carry no prefix,
  // those for another window start with "@" and its name. The channel is the one run() listens to;
  // output sent to another would not be collected.
  Script& open(const std::string& window = "main", const std::string& id = "t", int rows = 24,
               std::string path = "") {
    json args{{"id", id}, {"path", path.empty() ? home.path().string() : path}, {"rows", rows}, {"cols", 80},
              {"output", {{"channel", "out"}}}};
    return line((window == "main" ? "" : "@" + window + " ") + "term_open " + args.dump());
  }
  // Types into the session "t", whichever window sends it.
  Script& type(const std::string& text, const std::string& window = "main") {
    json bytes = json::array();
    // Read as unsigned char, so that bytes from 128 up, as in UTF-8 text, become 128 to 255 and
    // not negative numbers.
    for (unsigned char c : text) bytes.push_back(c);
    return line((window == "main" ? "" : "@" + window + " ") + "term_write " +
                json{{"id", "t"}, {"bytes", bytes}}.dump());
  }

  // Writes the script into the temporary home, feeds it to jeqdev on stdin and sorts the output
  // lines into a Ran. A failing exit code is recorded, but what was printed is still parsed.
  Ran run() {
    const fs::path file = home / "script";
    jeq_test::write_file(file, lines);
    const auto r = jeqdev("invoke --script < '" + file.string() + "'");
    EXPECT_EQ(r.code, 0) << r.err;
    Ran out;
    out.raw = r.out;
    std::istringstream in(r.out);
    // An output line is a kind, a name and the rest: "answer 3 null" becomes answers[3] = "ok
    // null", and an error line gets "err " in front instead.
    for (std::string l; std::getline(in, l);) {
      std::istringstream words(l);
      std::string kind, name;
      words >> kind >> name;
      std::string rest;
      std::getline(words, rest);
      // Reading the two words leaves the blank after them at the start of the rest.
      if (!rest.empty()) rest.erase(0, 1);
      if (kind == "answer" || kind == "error") {
        out.answers[std::stoi(name)] = (kind == "answer" ? "ok " : "err ") + rest;
        out.order.push_back("answer " + name);
      } else if (kind == "channel" && name == "out") {
        json m = json::parse(rest);
        out.messages.push_back(m);
        if (m["kind"] == "end") out.order.push_back("end");
        // The pieces are joined into one text, because a line of terminal output may be split over
        // several messages.
        if (m["kind"] == "data")
          for (const auto& b : m["value"]) out.text.push_back(static_cast<char>(b.get<int>()));
      }
    }
    return out;
  }
};

// The shell's process id, from the output of `echo @pid$$@` (the echo of
// the typed line comes first).
pid_t shell_pid(const std::string& text) {
  // In the echo of the typed line the text between "@pid" and "@" is "$$", which is not a number,
  // so the search goes on to the line the shell printed, such as "@pid1234@".
  for (auto at = text.find("@pid"); at != std::string::npos; at = text.find("@pid", at + 1)) {
    const auto end = text.find('@', at + 4);
    if (end == std::string::npos) break;
    const std::string digits = text.substr(at + 4, end - at - 4);
    if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos) return std::stoi(digits);
  }
  // Not a process id; callers check for a positive number before they use it.
  return -1;
}

// What pgrep still finds running in that session (killed processes wait
// for their new parent to reap them, which can take a moment).
std::string left_in_session(pid_t sid) {
  std::string out;
  // Waits at most 500 times 20 ms, ten seconds in all, and stops as soon as nothing is left. What
  // remains after that is returned, so a failing test shows the process ids.
  for (int i = 0; i < 500; ++i) {
    out.clear();
    // The list of states leaves out zombies, which have ended and merely wait to be reaped.
    if (FILE* p = ::popen(("pgrep -s " + std::to_string(sid) + " -r R,S,D,T,t").c_str(), "r")) {
      char buffer[256];
      for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
      ::pclose(p);
    }
    if (out.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return out;
}

TEST(TermInvoke, CommandsCheckInOrderAndActOnlyForTheirWindow) {
  Script s;
  jeq_test::write_file(s.home / "file", "x");
  const std::string file = (s.home / "file").string();
  // Set in the test's own environment, which jeqdev and then the shell inherit. The first three
  // must be gone inside the terminal, CLAUDE and CODEX_HOME must come through, and TERM must be
  // replaced.
  jeq_test::ScopedEnv claude_vars[] = {{"CLAUDE_CODE_", "x"}, {"CLAUDE_CODE_ENTRYPOINT", "x"}, {"CLAUDE_EFFORT", "x"},
                                       {"CLAUDE", "kept"},    {"CODEX_HOME", "kept"},          {"TERM", "dumb"}};
  s.open("main", "t", 0, file)                                                  // 1
      .open("main", "t", 24, file)                                              // 2
      .open()                                                                   // 3
      .open("other", "u")                                                       // 4
      .open("main", "u")                                                        // 5
      .type("x", "other")                                                       // 6
      .line(R"(@other term_resize {"id":"t","rows":30,"cols":100})")            // 7
      .line(R"(@other term_usage {"id":"t"})")                                  // 8
      .line(R"(@other term_close {"id":"t"})")                                  // 9
      .line(R"(term_resize {"id":"nope","rows":0,"cols":100})")                 // 10
      .line(R"(term_resize {"id":"t","rows":0,"cols":100})")                    // 11
      .line(R"(term_write {"id":"t","bytes":[]})")                              // 12
      .line(R"(term_resize {"id":"t","rows":30,"cols":100})")                   // 13
      .type("stty size; echo \"[${CLAUDE_CODE_-u}|${CLAUDE_CODE_ENTRYPOINT-u}|${CLAUDE_EFFORT-u}|$CLAUDE|"
            "$CODEX_HOME|$TERM]\"; ls -l /proc/$$/fd; seq 1 10000; echo @$((6*7))\n")  // 14
      .line("sleep 4000")
      .line(R"(term_usage {"id":"t"})")  // 16
      .line(R"(term_close {"id":"t"})")  // 17
      .line(R"(term_write {"id":"t","bytes":[]})");  // 18
  const Ran r = s.run();
  const std::string closed = "err terminal session has closed";
  // There is no entry for 15, since a sleep line gives no answer.
  const std::map<int, std::string> want{
      {1, "err terminal dimensions must be positive"},
      {2, "err " + file + " is not a directory"},
      {3, "ok null"},
      {4, "err a terminal session is already open"},
      {5, "err a terminal session is already open"},
      {6, closed},
      {7, closed},
      {8, closed},
      {9, "ok null"},
      {10, closed},
      {11, "err terminal dimensions must be positive"},
      {12, "ok null"},
      {13, "ok null"},
      {14, "ok null"},
      {16, "ok null"},
      {17, "ok null"},
      {18, closed},
  };
  EXPECT_EQ(r.answers, want) << r.raw;
  EXPECT_NE(r.text.find("30 100\r\n"), std::string::npos) << r.text;
  // ${NAME-u} prints u for an unset variable alone, so one passed on as an empty string would show
  // up as a gap and fail.
  EXPECT_NE(r.text.find("[u|u|u|kept|kept|xterm-256color]"), std::string::npos) << r.text;
  // Every descriptor of the shell is its terminal.
  std::istringstream fds(r.text);
  int links = 0;
  for (std::string l; std::getline(fds, l);) {
    // Just the listing of /proc/$$/fd prints arrows; the other lines of the session are skipped.
    if (l.find(" -> ") == std::string::npos) continue;
    ++links;
    EXPECT_NE(l.find(" -> /dev/pts/"), std::string::npos) << l;
  }
  // At least stdin, stdout and stderr. Without this check the loop would also pass if it had found
  // no listing at all.
  EXPECT_GE(links, 3) << r.text;
  // 10,000 lines, in order and whole.
  std::string lines;
  // The terminal turns each newline of the program into CR LF.
  for (int i = 1; i <= 10000; ++i) lines += std::to_string(i) + "\r\n";
  EXPECT_NE(r.text.find("\r\n" + lines), std::string::npos);
  // The typed line holds the sum and not its result, so 42 after the @ can come from the shell's
  // output but not from the echo.
  EXPECT_NE(r.text.find("@42"), std::string::npos);
  // Compact messages, the end last and before the close answers.
  EXPECT_EQ(r.ends(), 1);
  ASSERT_FALSE(r.messages.empty());
  EXPECT_EQ(r.messages.back(), json::parse(R"({"kind":"end"})"));
  EXPECT_LT(r.at("end"), r.at("answer 17"));
}

TEST(TermInvoke, WithoutShellNothingOpens) {
  Script s;
  // Overrides the SHELL that Script has just set, so it has to come after the Script and before
  // the run.
  jeq_test::ScopedEnv unset("SHELL", std::nullopt);
  // The size is bad too, yet the answer names SHELL, so that is checked before the dimensions.
  // Closing when nothing is open is no error.
  s.open("main", "t", 0).line(R"(term_close {"id":"t"})");
  const Ran r = s.run();
  EXPECT_EQ(r.answers, (std::map<int, std::string>{{1, "err SHELL is not set"}, {2, "ok null"}}));
  // Not even an end: a session that never opened has nothing to finish.
  EXPECT_TRUE(r.messages.empty());
}

TEST(TermInvoke, ExitingTheShellEndsTheOutputOnce) {
  Script s;
  s.open().type("exit\n").line("sleep 3000").line(R"(term_close {"id":"t"})");
  const Ran r = s.run();
  EXPECT_EQ(r.answers.at(4), "ok null");
  // The exit of the shell sends the end, and the close that follows must not send a second one.
  EXPECT_EQ(r.ends(), 1);
  EXPECT_LT(r.at("end"), r.at("answer 4"));
}

TEST(TermInvoke, CloseLeavesNoProcessOfTheShellBehind) {
  struct {
    const char* what;
    std::vector<std::string> typed;
  } cases[] = {
      {"a background job and a foreground program", {"sleep 1001 &\n", "echo @pid$$@; sleep 1002\n"}},
      {"a job left running after the shell exited", {"sleep 1001 &\n", "echo @pid$$@; exit\n"}},
  };
  for (const auto& c : cases) {
    Script s;
    s.open();
    for (const auto& t : c.typed) s.type(t);
    s.line("sleep 3000").line("@other term_close {\"id\":\"t\"}").line("term_close {\"id\":\"t\"}");
    const Ran r = s.run();
    const pid_t pid = shell_pid(r.text);
    ASSERT_GT(pid, 0) << c.what << ": " << r.text;
    // The job keeps the terminal open, so the end comes with the close.
    EXPECT_EQ(r.ends(), 1) << c.what;
    // The close from the other window has been answered and the output is still open, so it ended
    // nothing.
    EXPECT_LT(r.at("answer 5"), r.at("end")) << c.what;
    EXPECT_LT(r.at("end"), r.at("answer 6")) << c.what;
    // The shell leads the session of its terminal, so its process id is also the session id that
    // pgrep searches by.
    EXPECT_EQ(left_in_session(pid), "") << c.what;
  }
}

TEST(TermInvoke, UsageOfTheAgentInTheForeground) {
  Script s;
  jeq_test::write_file(s.home / ".config/jeq/usage/claude.json",
                       R"({"rate_limits":{"five_hour":{"used_percentage":42,"resets_at":1750000000},)"
                       R"("seven_day":{"used_percentage":7.5}}})");
  // The status file holds no time of its own for the reading, so the observed_at expected below is
  // the file's modification time.
  jeq_test::set_mtime(s.home / ".config/jeq/usage/claude.json", 1750000000);
  s.open()
      .line(R"(term_usage {"id":"t"})")
      .type("bash -c 'exec -a claude sleep 30'\n")
      .line("sleep 3000")
      .line(R"(term_usage {"id":"t"})")
      .line(R"(term_close {"id":"t"})");
  const Ran r = s.run();
  EXPECT_EQ(r.answers.at(2), "ok null");
  const std::string& usage = r.answers.at(5);
  ASSERT_TRUE(usage.starts_with("ok ")) << usage;
  // Skips the three characters of "ok ". A window without resets_at in the file is reported with
  // null there.
  EXPECT_EQ(json::parse(usage.substr(3)),
            json::parse(R"({"provider":"claude","source":"status_line","observed_at":1750000000,"windows":[)"
                        R"({"label":"5-hour","used_percent":42.0,"resets_at":1750000000},)"
                        R"({"label":"Weekly","used_percent":7.5,"resets_at":null}]})"));
  EXPECT_EQ(r.answers.at(6), "ok null");
}

}  // namespace
