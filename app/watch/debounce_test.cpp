#include "app/watch/debounce.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using app_lib::watch::Debounce;

// A script of signals and clock moves, with the bursts it must give.
struct Case {
  const char* name;
  std::string steps;  // 's' a signal; a digit moves the clock by that many times 50 ms; '?' asks for a burst
  std::string bursts;  // per '?': 'y' when a burst is due, 'n' when not
};

TEST(Debounce, OneBurstOncePassesQuietWithoutAnother) {
  const Case cases[] = {
      {"nothing pending", "?9?", "nn"},
      {"quiet passes", "s?4?1?", "nny"},
      {"every change starts the quiet again", "s4s4s4?1?", "ny"},
      {"one burst per run", "s5?5?s5?", "yny"},
      {"a late signal is a new run", "s9?s?4?1?", "ynny"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::chrono::steady_clock::time_point now{};
    Debounce burst(250ms, [&now] { return now; });
    std::string got;
    for (char step : c.steps) {
      if (step == 's') burst.signal();
      else if (step == '?') got += burst.due() ? 'y' : 'n';
      else now += (step - '0') * 50ms;
    }
    EXPECT_EQ(got, c.bursts);
  }
}

TEST(Debounce, RemainingCountsDownFromTheLastSignal) {
  std::chrono::steady_clock::time_point now{};
  Debounce burst(250ms, [&now] { return now; });
  EXPECT_EQ(burst.remaining(), std::nullopt);
  burst.signal();
  EXPECT_EQ(burst.remaining(), 250ms);
  now += 100ms + 1us;
  EXPECT_EQ(burst.remaining(), 150ms);  // rounded up, never short
  now += 200ms;
  EXPECT_EQ(burst.remaining(), 0ms);
  EXPECT_TRUE(burst.due());
  EXPECT_EQ(burst.remaining(), std::nullopt);
}

}  // namespace
