/*
 * Runs real shells to check terminal commands when a usage reader fails and when other work is
 * slow. The first test calls the handler directly, around a terminal state it prepared with a
 * throwing reader; the second goes through a headless application while a fake tool is held back
 * by a file. Processes start in their own time, so both tests wait for a visible sign of progress,
 * within a limit, before they go on.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "app/term/term.hpp"
#include "app/term/testing.hpp"
#include "commands.hpp"
#include "headless.hpp"
#include "tests/support/fake_tool.hpp"
#include "tests/support/workspace.hpp"

namespace {

namespace term = app_lib::term;
using app_lib::Json;

// A usage reader that fails midway, with a coding agent in the terminal's
// foreground: the page hears that the reader did not finish, the reader's
// half-done memory is not used again, and the terminal itself carries on.
TEST(TermUsageCommand, AReaderThatFailsMidwayDidNotFinish) {
  jeq_test::TempDir home;
  jeq_test::ScopedEnv shell("SHELL", "/bin/bash");
  jeq_test::ScopedEnv home_var("HOME", home.path().string());
  app_lib::Runtime runtime;
  app_lib::States states;
  auto state = std::make_shared<term::TermState>();
  // The command finds through `states` the same object that the test goes on using directly.
  states.manage(state);
  // Atomic because the command runs the reader on the blocking pool, not on the test's thread.
  std::atomic<int> reads{0};
  state->read_usage_with([&reads](app_lib::usage::Reader&, const std::filesystem::path&,
                                  app_lib::usage::Provider) -> app_lib::usage::Usage {
    ++reads;
    throw std::runtime_error("the usage file vanished midway");
  });
  term_testing::Collector out;
  ASSERT_TRUE(term::term_open("main", *state, "a", home.path().string(), 24, 80, out.deliver()));
  // The terminal may echo the typed line, which holds "@$((6*7))"; "@42" appears only once the
  // shell has run it. `exec -a` then gives the sleeping process the name claude.
  const std::string agent = "echo @$((6*7)); bash -c 'exec -a claude sleep 30'\n";
  ASSERT_TRUE(term::term_write("main", *state, "a", std::span(reinterpret_cast<const std::uint8_t*>(agent.data()), agent.size())));
  ASSERT_TRUE(out.wait_text("@42"));

  const app_shell::Body body{Json{{"id", "a"}}, std::nullopt};
  const app_lib::Invocation in{"term_usage", body, "main", std::nullopt, states, runtime};
  // Null while the shell still has the foreground.
  app_lib::Answer answer = Json(nullptr);
  // Up to 200 tries, 50 ms apart, so about ten seconds. The first error ends the loop.
  for (int i = 0; i < 200 && answer && answer->is_null(); ++i) {
    answer = app_lib::commands::term_usage(in);
    if (answer && answer->is_null()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_FALSE(answer) << answer->dump();
  EXPECT_EQ(answer.error(), "usage reader did not finish");
  // The null answers before the failure came without a call to the reader.
  EXPECT_EQ(reads, 1);

  answer = app_lib::commands::term_usage(in);
  ASSERT_FALSE(answer) << answer->dump();
  // This text comes from the terminal's own code, not from the pool's failure, and the unchanged
  // count shows that the reader was not run again.
  EXPECT_EQ(answer.error(), "usage reader unavailable");
  EXPECT_EQ(reads, 1);

  EXPECT_TRUE(term::term_resize("main", *state, "a", 30, 100));
  const auto closed = term::term_close("main", *state, "a");
  EXPECT_TRUE(closed) << closed.error();
  EXPECT_EQ(out.ends(), 1);
}

// Through the real dispatcher: while "configure_mcp" waits for an agent's
// tool and ten writes of a quarter megabyte each (a pseudo-terminal holds a
// few KiB) wait for a program that does not read, the
// synchronous commands and the other tasks answer; the writes answer at once.
TEST(SlowCommands, HoldUpNoOtherCommand) {
  jeq_test::FakeMachine machine;
  jeq_test::ScopedEnv shell("SHELL", "/bin/bash");
  const auto release = machine.log() / "release";
  jeq_test::fake_tool(machine.bin() / "claude", machine.log() / "claude",
                      "until [ -e '" + release.string() + "' ]; do sleep 0.02; done");
  // The application may deliver its lines from other threads.
  std::mutex mutex;
  std::vector<std::string> lines;
  auto app = app_lib::headless::Application::start({}, [&](const std::string& line) {
    std::lock_guard lock(mutex);
    lines.push_back(line);
  });
  ASSERT_TRUE(app) << app.error();
  auto configured = std::async(std::launch::async, [&] {
    return (*app)->call("main", "configure_mcp", Json{{"commands", {"claude"}}});
  });
  bool running = false;
  // Without this wait the other calls could finish before the tool had started, and would show
  // nothing about waiting.
  for (int i = 0; i < 1000 && !running; ++i) {
    running = std::filesystem::exists(machine.log() / "claude.pid");
    if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(running);

  const std::string large(1 << 18, 'x');
  const Json paste{{"id", "t"}, {"bytes", std::vector<std::uint8_t>(large.begin(), large.end())}};
  // `exec` puts sleep in the shell's place, and sleep never reads its input, so the pastes stay
  // queued.
  const std::string line = "PATH=/usr/bin:/bin exec sleep 1000\n";
  std::vector<app_lib::headless::Outcome> answers;
  const bool answered = term_testing::ends_soon([&] {
    auto call = [&](const std::string& command, const Json& args) { answers.push_back((*app)->call("main", command, args)); };
    call("config_home", Json::object());
    call("term_open", Json{{"id", "t"}, {"path", machine.log().string()}, {"rows", 24u}, {"cols", 80u},
                           {"output", {{"channel", "out"}}}});
    call("term_write", Json{{"id", "t"}, {"bytes", std::vector<std::uint8_t>(line.begin(), line.end())}});
    for (int i = 0; i < 10; ++i) call("term_write", paste);
    call("term_usage", Json{{"id", "t"}});
    call("term_resize", Json{{"id", "t"}, {"rows", 30u}, {"cols", 100u}});
    call("config_home", Json::object());
  });
  // Still waiting here means that the calls above were answered during the tool's run, not after
  // it.
  EXPECT_EQ(configured.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  // Written before the next assertion can leave the test: the future from std::async waits in its
  // destructor, and the tool ends only once this file exists.
  jeq_test::write_file(release, "");
  ASSERT_TRUE(answered);
  // Two config_home calls, one open, one short write, ten pastes, one usage and one resize make
  // 16.
  ASSERT_EQ(answers.size(), 16u);
  const std::string home = Json((machine.config() / "jeq").string()).dump();
  for (std::size_t i = 0; i < answers.size(); ++i) {
    // Only the first and last calls, both config_home, answer a path; the terminal commands
    // between them answer null.
    const bool outside = i == 0 || i == answers.size() - 1;
    EXPECT_TRUE(answers[i].ok) << i << " " << answers[i].json;
    EXPECT_EQ(answers[i].json, outside ? home : "null") << i;
  }
  const auto done = configured.get();
  EXPECT_TRUE(done.ok) << done.json;
  EXPECT_NE(done.json.find(R"("said":"configured")"), std::string::npos) << done.json;
  const auto closed = (*app)->call("main", "term_close", Json{{"id", "t"}});
  EXPECT_TRUE(closed.ok) << closed.json;
  std::lock_guard lock(mutex);
  // By the time the close has answered, the end message must have arrived, with no output after
  // it.
  EXPECT_EQ(lines.back(), R"(channel out {"kind":"end"})");
}

}  // namespace
