// The first start in a window: the walkthrough on a fresh configuration
// home, an agent registered through a fake command-line tool on PATH, the
// account against the fake service, and the picker on the next start.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/account/account.hpp"
#include "app/shell/testing/driver.hpp"
#include "run.hpp"
#include "tests/support/fake_account.hpp"
#include "tests/support/fake_tool.hpp"
#include "tests/support/memory_vault.hpp"
#include "wiring.hpp"

namespace {

using app_shell::Json;
using app_shell::testing::Driver;
using Rgb = std::array<std::uint8_t, 3>;

struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;
};

Box box_of(Driver& d, const std::string& selector) {
  const Json b = d.eval("const r = document.querySelector(" + Json(selector).dump() +
                        ").getBoundingClientRect();"
                        "return [Math.floor(r.left), Math.floor(r.top), Math.ceil(r.right), Math.ceil(r.bottom)];")
                     .value_or(Json::array({0, 0, 0, 0}));
  return {b[0].get<int>(), b[1].get<int>(), b[2].get<int>(), b[3].get<int>()};
}

int count_in(const app_shell::Image& image, Box box, std::initializer_list<Rgb> tones) {
  int n = 0;
  for (int y = std::max(0, box.top); y < std::min(box.bottom, image.height); ++y)
    for (int x = std::max(0, box.left); x < std::min(box.right, image.width); ++x)
      for (const Rgb& tone : tones) n += image.at(x, y) == tone;
  return n;
}

// Clicks the first button whose text is `text`.
std::string press(const std::string& text) {
  return "const b = [...document.querySelectorAll('button')].find((e) => e.textContent === " + Json(text).dump() +
         "); b.click(); return !!b;";
}

std::string step_is(int n) {
  return "return document.querySelector('.onboarding-step')?.textContent === 'step " + std::to_string(n) + " of 4';";
}

app_lib::Startup startup(Driver& driver, jeq_test::FakeAccount& service) {
  app_lib::Startup s = app_lib::product_startup();
  s.start_mcp = nullptr;  // the MCP port belongs to the tests that ask for it
  s.manage_account = [&service](app_lib::States& states) {
    app_lib::account::Options o;
    o.identity_base = o.web_base = service.base();
    o.vault = std::make_shared<jeq_test::MemoryVault>();
    o.opener = [](std::string_view) { return false; };
    return app_lib::wiring::manage_account_with(states, o);
  };
  s.after_setup = [&driver](app_shell::App app) { driver.begin(app); };
  return s;
}

TEST(FirstStart, WalksThroughOnboardingThenOpensOnThePicker) {
  app_shell::testing::ensure_display();  // before PATH holds only the fakes
  jeq_test::FakeMachine machine;
  jeq_test::fake_tool(machine.bin() / "claude", machine.log() / "claude", "exit 0");
  jeq_test::FakeAccount service;

  Driver first([&](Driver& d) {
    ASSERT_TRUE(d.wait_for(step_is(1)));
    EXPECT_EQ(d.eval("return document.querySelector('.onboarding-title').textContent;"), Json("hello"));
    ASSERT_TRUE(d.wait_for("return document.querySelectorAll('.onboarding-ring .dring-arc').length === 5;"));
    const Box rings = box_of(d, ".onboarding-rings");
    auto image = d.snapshot();
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->at(1200, 850), (Rgb{0xf6, 0xf2, 0xe7}));
    // The rings are drawn in their tones (light green, yellow, red) on the ground.
    EXPECT_GT(count_in(*image, rings, {{0x2e, 0x7d, 0x5b}, {0xe0, 0xa7, 0x2e}, {0xc0, 0x3b, 0x2e}}), 5 * 40);
    // The first bar of four is filled in the accent.
    EXPECT_GT(count_in(*image, box_of(d, ".onboarding-bar"), {{0xc0, 0x3b, 0x2e}}), 40);

    EXPECT_EQ(d.eval(press("Next")), Json(true));
    ASSERT_TRUE(d.wait_for(step_is(2)));
    EXPECT_EQ(d.eval(press("Next")), Json(true));
    ASSERT_TRUE(d.wait_for(step_is(3)));
    ASSERT_TRUE(d.wait_for("return document.querySelectorAll('.agent-toggle').length > 0;"));
    EXPECT_EQ(d.eval("return [...document.querySelectorAll('.agent-toggle')].map((b) => [b.textContent, b.title]);"),
              Json::array({Json::array({"Claude Code", (machine.bin() / "claude").string()})}));
    EXPECT_EQ(d.eval(press("Claude Code")), Json(true));
    EXPECT_EQ(d.eval(press("Next")), Json(true));
    ASSERT_TRUE(d.wait_for(step_is(4)));
    EXPECT_EQ(d.eval("return document.querySelector('.onboarding-body code').textContent;"),
              Json((machine.config() / "jeq").string()));
    EXPECT_EQ(d.eval(press("Done")), Json(true));
    ASSERT_TRUE(d.wait_for("return !!document.querySelector('.open-repository');"));
  });
  EXPECT_EQ(app_lib::run_with(startup(first, service)), 0);

  const Json settings = Json::parse(jeq_test::read_file(machine.settings_file()), nullptr, false);
  EXPECT_EQ(settings.value("onboarded", false), true) << settings.dump();
  EXPECT_EQ(settings.value("mcp", Json()), Json::array({"claude"}));
  EXPECT_EQ(jeq_test::read_file(machine.log() / "claude.args"),
            "mcp\nadd\n-s\nuser\n--transport\nhttp\njeq\nhttp://127.0.0.1:8394/mcp\n");

  Driver second([&](Driver& d) {
    ASSERT_TRUE(d.wait_for("return !!document.querySelector('.open-repository') && "
                           "document.querySelector('.account-button')?.textContent === 'Log in';"));
    EXPECT_EQ(d.eval("return !!document.querySelector('.onboarding-step');"), Json(false));
    const Box button = box_of(d, ".open-repository");
    auto image = d.snapshot();
    ASSERT_TRUE(image.has_value());
    EXPECT_GT(count_in(*image, button, {{0xf0, 0xc1, 0x4e}}), (button.right - button.left) * 10);
    EXPECT_EQ(image->at(1200, 850), (Rgb{0xf6, 0xf2, 0xe7}));
    // The footer names the agent registered on the first start.
    EXPECT_TRUE(d.wait_for("return document.querySelector('.picker-foot')?.textContent.includes('Claude Code');"));
  });
  EXPECT_EQ(app_lib::run_with(startup(second, service)), 0);
  // Nothing asked the account service: there was no saved sign-in.
  EXPECT_TRUE(service.log().empty());
}

}  // namespace
