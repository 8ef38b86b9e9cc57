/*
 * Drives the headless application from start-up to answers and checks the exact text that comes
 * out. Most tests start it with default options and collect its printed lines, then use either the
 * application handle or named commands. The cache test depends on call order: it fills the score
 * cache, edits rules, then scores again to see whether the cache survived.
 */
#include "headless.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "tests/support/workspace.hpp"

namespace {

using app_lib::Json;
using app_lib::headless::Application;
using app_lib::headless::Outcome;

// Collects printed lines under a lock, because they may come from different threads. The printer
// holds a pointer to this object, so each test declares it before the application that prints to
// it.
struct Lines {
  std::mutex mutex;
  std::vector<std::string> all;
  app_lib::headless::Print print() {
    return [this](const std::string& line) {
      std::lock_guard lock(mutex);
      all.push_back(line);
    };
  }
};

TEST(Headless, EventsAndChannelsBecomeLines) {
  Lines lines;
  auto app = Application::start({}, lines.print());
  ASSERT_TRUE(app) << app.error();
  auto handle = (*app)->app();
  EXPECT_TRUE(handle.emit("tree:changed", Json{{"root", "/r"}}));
  // The host's own emit accepts every name, so this refusal comes from the handle in front of it,
  // and no line is printed.
  EXPECT_FALSE(handle.emit("", nullptr));
  auto out = handle.channel("main", Json{{"channel", "out"}});
  ASSERT_TRUE(out) << out.error();
  EXPECT_TRUE(out->open());
  EXPECT_TRUE(out->send(R"({"data":[104,105]})"));
  // Text that is not JSON is refused before it reaches the printer, which is why the list below
  // holds only two lines.
  EXPECT_FALSE(out->send("{not json"));
  EXPECT_EQ(lines.all, (std::vector<std::string>{R"(event tree:changed {"root":"/r"})",
                                                 R"(channel out {"data":[104,105]})"}));
  // Covers each way a handle can be wrong: not an object, no "channel" key, a name that is not a
  // string, and an object with other keys only.
  for (const Json& bad : {Json(5), Json::object(), Json{{"channel", 1}}, Json{{"__jeq_channel", 1}, {"page", "p"}}})
    EXPECT_EQ(handle.channel("main", bad).error(), "invalid value: " + bad.dump() + ", expected a channel");
}

TEST(Headless, NoOpenerMeansNoBrowser) {
  Lines lines;
  auto app = Application::start({}, lines.print());
  ASSERT_TRUE(app);
  EXPECT_EQ((*app)->app().open_url("https://example.invalid/").error(),
            "no desktop to open https://example.invalid/ with");
  // The scheme check comes first, whoever opens.
  EXPECT_EQ((*app)->app().open_url("file:///etc/passwd").error(), "refusing to open file: addresses");
  std::vector<std::string> opened;
  app_lib::headless::Options options;
  // Records the address instead of opening it, so the test can show that the caller's function
  // received it unchanged.
  options.open_url = [&opened](const std::string& url) -> std::expected<void, std::string> {
    opened.push_back(url);
    return {};
  };
  auto with = Application::start(std::move(options), lines.print());
  ASSERT_TRUE(with);
  EXPECT_TRUE((*with)->app().open_url("https://example.invalid/a"));
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.invalid/a"});
}

TEST(Headless, CallsGoThroughTheDispatcher) {
  // Gives the test a configuration home of its own; the config_home case below expects exactly its
  // path.
  jeq_test::ConfigHome home;
  Lines lines;
  auto app = Application::start({}, lines.print());
  ASSERT_TRUE(app);
  struct Case {
    const char* command;
    Json args;
    Outcome outcome;
  };
  // Outcomes hold JSON text, so a rejection includes its quotation marks. "Is_repo" shows that
  // names are matched by case, and the empty arguments show that a missing key is rejected before
  // the handler does its work.
  const Case cases[] = {
      {"is_repo", Json{{"path", "/"}}, {true, "false"}},
      {"is_repo", Json::object(), {false, R"("invalid args `path` for command `is_repo`: command is_repo missing required key path")"}},
      {"Is_repo", Json{{"path", "/"}}, {false, R"("Command Is_repo not found")"}},
      {"config_home", Json::object(), {true, Json(home.jeq().string()).dump()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ((*app)->call("main", c.command, c.args), c.outcome);
  }
}

// Rule edits that succeed empty the score cache, also when nothing changes;
// failed ones leave it.
TEST(Headless, RuleEditsEmptyTheScoreCache) {
  jeq_test::ConfigHome home;
  jeq_test::TempDir repo;
  jeq_test::write_file(repo / "Cargo.toml", "[package]\nname = \"a\"\nversion = \"0.1.0\"\nedition = \"2021\"\n");
  jeq_test::write_file(repo / "src/lib.rs", "pub fn a() {}\n");
  // A plain file where a project directory is expected, which makes create_project_rules fail for
  // that path.
  jeq_test::write_file(repo / "blocker", "x");
  const std::string root = repo.path().string();
  Lines lines;
  auto app = Application::start({}, lines.print());
  ASSERT_TRUE(app);
  // Scores the tree and tells whether the answer came from the cache. The call itself fills the
  // cache, so asking changes the state being asked about.
  const auto cached = [&] {
    const Outcome scored = (*app)->call("main", "score_tree", Json{{"path", root}, {"id", "tree:1"}});
    EXPECT_TRUE(scored.ok) << scored.json;
    return Json::parse(scored.json)["cached"] == true;
  };
  struct Case {
    const char* command;
    Json args;
    bool ok;
  };
  // The repeated entries are deliberate: creating rules that already exist and setting the same
  // weight again both succeed, and both must still empty the cache.
  const Case cases[] = {
      {"create_project_rules", Json{{"path", root}}, true},
      {"create_project_rules", Json{{"path", root}}, true},  // already there
      {"create_project_rules", Json{{"path", root + "/blocker"}}, false},
      {"set_rule", Json{{"path", root}, {"rule", "hand-built-json"}, {"field", "weight"}, {"value", 12}}, true},
      {"set_rule", Json{{"path", root}, {"rule", "hand-built-json"}, {"field", "weight"}, {"value", 12}}, true},
      {"set_rule", Json{{"path", root}, {"rule", "no-such-rule"}, {"field", "weight"}, {"value", 1}}, false},
      {"save_global_rules", Json{{"rules", Json{{"version", 1}}}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    // The first call may miss and only fills the cache; the second must hit, so every case starts
    // from a filled cache whatever the case before it did.
    cached();
    ASSERT_TRUE(cached());
    EXPECT_EQ((*app)->call("main", c.command, c.args).ok, c.ok);
    // A successful edit must lead to a miss and a refused one to a hit. For "no-such-rule", ok is
    // false, so the score is expected to be still cached.
    EXPECT_EQ(cached(), !c.ok);
  }
}

TEST(Headless, StartUpFailureIsItsText) {
  Lines lines;
  app_lib::headless::Options options;
  // Replaces the account step with one that fails, so start-up ends there. The expected text shows
  // the "account networking: " prefix that manage_states puts before the step's own message.
  options.startup.manage_account = [](app_lib::States&) -> std::expected<void, std::string> {
    return std::unexpected(std::string("Could not initialize account networking."));
  };
  auto app = Application::start(std::move(options), lines.print());
  ASSERT_FALSE(app);
  EXPECT_EQ(app.error(), "account networking: Could not initialize account networking.");
}

}  // namespace
