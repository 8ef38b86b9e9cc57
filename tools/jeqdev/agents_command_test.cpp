// jeqdev invoke local_agents and configure_mcp, with fake agent tools on a
// PATH and under a HOME of the test's own.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/run_jeqdev.hpp"
#include "tests/support/fake_tool.hpp"
#include "tests/support/workspace.hpp"

namespace {

using jeqdev::testing::jeqdev;
using nlohmann::json;
namespace fs = std::filesystem;

// Googletest makes a new fixture for each test, so each starts with an empty machine. jeqdev is
// started as a child process and inherits the PATH, HOME and XDG_CONFIG_HOME that machine_ sets.
class AgentCommands : public ::testing::Test {
 protected:
  fs::path bin() const { return machine_.bin(); }
  fs::path home() const { return machine_.home(); }
  fs::path log(const std::string& name) const { return machine_.log() / name; }
  fs::path settings_file() const { return machine_.settings_file(); }

 private:
  jeq_test::FakeMachine machine_;
};

TEST_F(AgentCommands, LocalAgentsListsTheTableWithWhatIsInstalled) {
  jeq_test::fake_tool(bin() / "codex", log("codex"), "exit 0");
  // This one is not on PATH, so it can only be found by looking under HOME.
  jeq_test::fake_tool(home() / ".claude/local/claude", log("claude"), "exit 0");
  const auto r = jeqdev("invoke local_agents");
  ASSERT_EQ(r.code, 0) << r.err;
  const json want = {
      {{"command", "claude"}, {"label", "Claude Code"}, {"path", (home() / ".claude/local/claude").string()}},
      {{"command", "codex"}, {"label", "Codex"}, {"path", (bin() / "codex").string()}},
      {{"command", "grok"}, {"label", "Grok"}, {"path", nullptr}},
      {{"command", "kimi"}, {"label", "Kimi"}, {"path", nullptr}},
      {{"command", "gemini"}, {"label", "Gemini CLI"}, {"path", nullptr}},
  };
  // Compared as text, so the order of the table counts too. Tools that were not found stay in the
  // list with a null path.
  EXPECT_EQ(r.out, want.dump() + "\n");
  // A fake writes its .args file whenever it runs, so a missing file shows that it was not
  // started.
  EXPECT_FALSE(fs::exists(log("codex").string() + ".args")) << "detection started a tool";
}

TEST_F(AgentCommands, ConfigureMcpRegistersAndRemembersWhatWorked) {
  const std::string url = "http://127.0.0.1:8394/mcp";
  jeq_test::fake_tool(bin() / "codex", log("codex"), "exit 0");
  // The blank first line checks that the answer reports the first line with text in it.
  jeq_test::fake_tool(bin() / "grok", log("grok"), "printf '\\nalready there\\n' >&2; exit 1");
  // This fake would succeed if it were run, so the failure expected for kimi comes from jeqdev
  // itself.
  jeq_test::fake_tool(bin() / "kimi", log("kimi"), "exit 0");
  // The list mixes a success, a tool that fails, one that is not run, an unknown name and a
  // repeat. Each entry gets its own answer in the order given, so codex appears twice.
  const auto r = jeqdev("invoke configure_mcp '{\"commands\":[\"codex\",\"grok\",\"kimi\",\"nope\",\"codex\"]}'");
  ASSERT_EQ(r.code, 0) << r.err;
  const json got = json::parse(r.out, nullptr, false);
  const json codex = {{"command", "codex"}, {"ok", true}, {"said", "configured"}, {"ran", "codex mcp add jeq --url " + url}};
  const json want = {
      codex,
      {{"command", "grok"}, {"ok", false}, {"said", "already there"},
       {"ran", "grok mcp add -s user jeq --transport http " + url}},
      {{"command", "kimi"}, {"ok", false},
       {"said", "kimi has no `mcp add` command, so jeq will not edit its configuration by hand. Add an HTTP MCP "
                "server named jeq at " + url + "."},
       {"ran", ""}},
      {{"command", "nope"}, {"ok", false}, {"said", "nope is not on this machine any more."}, {"ran", ""}},
      codex,
  };
  EXPECT_EQ(got, want);
  // Each run of a fake overwrites its log, so after two codex runs this shows the arguments of the
  // last one.
  EXPECT_EQ(jeq_test::read_file(log("codex").string() + ".args"), "mcp\nadd\njeq\n--url\n" + url + "\n");
  EXPECT_FALSE(fs::exists(log("kimi").string() + ".args"));
  const json settings = json::parse(jeq_test::read_file(settings_file()), nullptr, false);
  // Only what worked is remembered, and the repeated codex is stored once.
  EXPECT_EQ(settings["mcp"], json::array({"codex"}));
}

TEST_F(AgentCommands, ConfigureMcpLeavesTheSettingsAloneUnlessSomethingWorked) {
  // claude is installed, so the malformed requests naming it would leave a log if any of them got
  // as far as running it.
  jeq_test::fake_tool(bin() / "claude", log("claude"), "exit 0");
  // Answers are compared as JSON: the order of their members is the page's to rely on, not this test's.
  struct Case {
    std::string args;
    int code;
    json answer;
    std::string err;
  } cases[] = {
      {"'{\"commands\":[]}'", 0, json::array(), ""},
      {"'{\"commands\":\"claude\"}'", 1, json(),
       "invalid args `commands` for command `configure_mcp`: invalid type: string \"claude\", expected a sequence\n"},
      {"'{\"commands\":[\"claude\",null]}'", 1, json(),
       "invalid args `commands` for command `configure_mcp`: invalid type: null, expected a string\n"},
      {"", 1, json(), "invalid args `commands` for command `configure_mcp`: command configure_mcp missing required key commands\n"},
      {"'{\"commands\":[\"gemini\"]}'", 0,
       json::array({{{"command", "gemini"}, {"ok", false}, {"said", "gemini is not on this machine any more."}, {"ran", ""}}}),
       ""},
  };
  // The cases share one machine, so the checks after the loop cover them all. A tool that is not
  // installed is an ordinary answer with exit code 0; only malformed arguments give 1.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const auto r = jeqdev("invoke configure_mcp " + c.args);
    EXPECT_EQ(r.code, c.code);
    // A failed command has no JSON to parse, so null stands in and matches the json() of those
    // cases.
    EXPECT_EQ(r.code == 0 ? json::parse(r.out, nullptr, false) : json(), c.answer) << r.out;
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_FALSE(fs::exists(settings_file()));
  EXPECT_FALSE(fs::exists(log("claude").string() + ".args"));
}

}  // namespace
