#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "app/term/term.hpp"
#include "app/term/testing.hpp"
#include "commands.hpp"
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
  states.manage(state);
  std::atomic<int> reads{0};
  state->read_usage_with([&reads](app_lib::usage::Reader&, const std::filesystem::path&,
                                  app_lib::usage::Provider) -> app_lib::usage::Usage {
    ++reads;
    throw std::runtime_error("the usage file vanished midway");
  });
  term_testing::Collector out;
  ASSERT_TRUE(term::term_open("main", *state, "a", home.path().string(), 24, 80, out.deliver()));
  const std::string agent = "echo @$((6*7)); bash -c 'exec -a claude sleep 30'\n";
  ASSERT_TRUE(term::term_write("main", *state, "a", std::span(reinterpret_cast<const std::uint8_t*>(agent.data()), agent.size())));
  ASSERT_TRUE(out.wait_text("@42"));

  const app_shell::Body body{Json{{"id", "a"}}, std::nullopt};
  const app_lib::Invocation in{"term_usage", body, "main", std::nullopt, states, runtime};
  // Null while the shell still has the foreground.
  app_lib::Answer answer = Json(nullptr);
  for (int i = 0; i < 200 && answer && answer->is_null(); ++i) {
    answer = app_lib::commands::term_usage(in);
    if (answer && answer->is_null()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_FALSE(answer) << answer->dump();
  EXPECT_EQ(answer.error(), "usage reader did not finish");
  EXPECT_EQ(reads, 1);

  answer = app_lib::commands::term_usage(in);
  ASSERT_FALSE(answer) << answer->dump();
  EXPECT_EQ(answer.error(), "usage reader unavailable");
  EXPECT_EQ(reads, 1);

  EXPECT_TRUE(term::term_resize("main", *state, "a", 30, 100));
  const auto closed = term::term_close("main", *state, "a");
  EXPECT_TRUE(closed) << closed.error();
  EXPECT_EQ(out.ends(), 1);
}

}  // namespace
