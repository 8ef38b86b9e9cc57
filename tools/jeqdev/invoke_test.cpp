// jeqdev invoke as a user runs it: one command, and scripts on stdin.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/run_jeqdev.hpp"
#include "tests/support/http.hpp"
#include "tests/support/workspace.hpp"

namespace {

using jeqdev::testing::jeqdev;
using nlohmann::json;

// Wraps s in single quotes for the shell. A quote inside closes the string, adds an escaped quote
// and opens it again, so a'b becomes 'a'\''b'.
std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

TEST(Invoke, OneCommand) {
  // Built before the table, because the config_home row takes its expected path from it.
  jeq_test::ConfigHome home;
  struct Case {
    std::string args;
    int code;
    std::string out;  // exact stdout
    std::string err;  // exact stderr
  };
  // A command that runs answers on stdout with code 0; one that is unknown or gets bad arguments
  // leaves stdout empty and exits 1. A missing key and a key of the wrong type have different
  // messages.
  const Case cases[] = {
      {"invoke is_repo '{\"path\":\"/\"}'", 0, "false\n", ""},
      {"invoke config_home", 0, json((home.jeq()).string()).dump() + "\n", ""},
      {"invoke is_repo", 1, "", "invalid args `path` for command `is_repo`: command is_repo missing required key path\n"},
      {"invoke is_repo '{\"path\":7}'", 1, "",
       "invalid args `path` for command `is_repo`: invalid type: integer `7`, expected a string\n"},
      {"invoke no_such_command", 1, "", "Command no_such_command not found\n"},
      {"invoke 'plugin:window|title'", 1, "", "Command plugin:window|title not found\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const auto r = jeqdev(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(Invoke, AnswersAsThePageReadsThem) {
  jeq_test::ConfigHome home;
  const auto r = jeqdev("invoke settings");
  // Stops here on failure, since json::parse would throw on the empty output and hide the error
  // text.
  ASSERT_EQ(r.code, 0) << r.err;
  // ordered_json keeps the keys as they were read, while plain json sorts them. With plain json
  // the dump below could not show the order in which the command wrote them.
  const auto settings = nlohmann::ordered_json::parse(r.out);
  EXPECT_EQ(settings["theme"], "system");
  // Compact, on one line, keys in the record's order.
  EXPECT_EQ(r.out, settings.dump() + "\n");
  EXPECT_EQ(settings.begin().key(), "theme");
}

TEST(Invoke, RefusesWhatIsNotACommandLine) {
  // These exit with 2, unlike the 1 of a command that was run and refused. Arguments that are not
  // JSON count as a bad command line too, and 65536 is one past the highest port.
  const char* lines[] = {
      "invoke",
      "invoke settings '{}' extra",
      "invoke --script settings",
      "invoke --bogus settings",
      "invoke --port",
      "invoke --port 65536 settings",
      "invoke --port -1 settings",
      "invoke settings '{not json'",
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    const auto r = jeqdev(line);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err, "");
  }
}

TEST(Invoke, ScriptRunsEachLineToItsAnswer) {
  jeq_test::ConfigHome home;
  jeq_test::TempDir dir;
  const auto script = dir / "script";
  jeq_test::write_file(script,
                       "is_repo {\"path\":\"/\"}\n"
                       "\n"
                       "  @other   is_repo   {\"path\":\"/\"}  \r\n"
                       "sleep 1\n"
                       "is_repo\n"
                       "is_repo {\"path\":\n"
                       "nope []\n"
                       "term_resize {\"id\":\"t\",\"rows\":65536,\"cols\":1}\n"
                       "term_open {\"id\":\"t\",\"path\":\"/\",\"rows\":1,\"cols\":1,\"output\":5}\n");
  const auto r = jeqdev("invoke --script < " + quoted(script.string()));
  // Five of the lines fail, yet the code is 0: each failure is told on stdout under its line
  // number and the script goes on.
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "answer 1 false\n"
            "answer 3 false\n"
            "error 5 invalid args `path` for command `is_repo`: command is_repo missing required key path\n"
            "error 6 JSON-ARGS is not JSON: {\"path\":\n"
            "error 7 Command nope not found\n"
            "error 8 invalid args `rows` for command `term_resize`: invalid value: integer `65536`, expected u16\n"
            "error 9 invalid args `output` for command `term_open`: invalid type: integer `5`, expected a channel\n");
}

// Events reach the script's output between the answers, in order.
TEST(Invoke, ScriptShowsEvents) {
  jeq_test::ConfigHome home;
  // The watch is the first command, so its directory has to exist before anything is saved there.
  std::filesystem::create_directories(home.jeq());
  jeq_test::TempDir dir;
  const auto script = dir / "script";
  const std::string watched = home.jeq().string();
  // The path goes through dump() so that it is escaped as JSON. The sleep leaves time for the
  // change to be reported before unwatch_tree ends the watch.
  jeq_test::write_file(script, "watch_tree " + json{{"path", watched}}.dump() +
                                   "\n"
                                   "save_settings {\"settings\":{\"theme\":\"dark\"}}\n"
                                   "sleep 1500\n"
                                   "unwatch_tree\n");
  const auto r = jeqdev("invoke --script < " + quoted(script.string()));
  EXPECT_EQ(r.code, 0) << r.err;
  // The settings file's write may be seen as one change or several, and its
  // event may overtake the save's answer; the answers keep their order and
  // the change is told between the watch and the unwatch.
  const std::string event = "event tree:changed " + json{{"root", watched}}.dump();
  std::vector<std::string> answers;
  std::size_t events = 0;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("event ")) {
      EXPECT_EQ(line, event);
      // One answer so far means the event came after the watch's answer and before the save's; two
      // means after the save's. With none or three it would lie outside the watch.
      EXPECT_TRUE(answers.size() == 1 || answers.size() == 2) << r.out;
      ++events;
    } else {
      answers.push_back(line);
    }
  }
  EXPECT_GE(events, 1u) << r.out;
  EXPECT_EQ(answers, (std::vector<std::string>{"answer 1 null", "answer 2 null", "answer 4 null"}));
}

}  // namespace

namespace {

// --mcp starts the endpoint in the setup step; mcp_state tells how it went.
TEST(Invoke, StartsTheEndpointWhenAsked) {
  jeq_test::ConfigHome home;
  // Port 0 lets the system pick a free port, so the test does not depend on a fixed one. The url
  // must then name the port picked and not the 0 asked for.
  const auto free = jeqdev("invoke --mcp --port 0 mcp_state");
  ASSERT_EQ(free.code, 0) << free.err;
  const json serving = json::parse(free.out);
  EXPECT_EQ(serving["running"], true);
  EXPECT_EQ(serving["trouble"], nullptr);
  const std::string url = serving["url"];
  EXPECT_TRUE(url.starts_with("http://127.0.0.1:") && url.ends_with("/mcp")) << url;
  EXPECT_NE(url, "http://127.0.0.1:0/mcp");

  // A port another program holds: the trouble, and the rest goes on.
  const jeq_test::http::Listener holder;
  // With port 0 the next command would get a free port and there would be no conflict to test.
  ASSERT_NE(holder.port(), 0);
  const std::string port = std::to_string(holder.port());
  jeq_test::TempDir dir;
  jeq_test::write_file(dir / "script", "mcp_state\nis_repo {\"path\":\"/\"}\n");
  const auto taken = jeqdev("invoke --mcp --port " + port + " --script < " + quoted((dir / "script").string()));
  // The endpoint could not start, but that is reported in mcp_state and not in the exit code, and
  // the second script line is still answered.
  EXPECT_EQ(taken.code, 0);
  // The output is compared as text, so the keys must stay in the order written here.
  const nlohmann::ordered_json held{{"running", false},
                                    {"url", "http://127.0.0.1:" + port + "/mcp"},
                                    {"trouble", "could not listen on 127.0.0.1:" + port +
                                                    ": Address already in use. Another jeq may already be running."}};
  EXPECT_EQ(taken.out, "answer 1 " + held.dump() + "\nanswer 2 false\n");

  // Without --mcp nothing listens.
  const auto off = jeqdev("invoke mcp_state");
  EXPECT_EQ(json::parse(off.out)["running"], false);
}

}  // namespace
