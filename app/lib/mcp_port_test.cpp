// The application's MCP endpoint on its own port: the only tests that use
// 127.0.0.1:8394, each in a process of its own.
#include <gtest/gtest.h>

#include "app/shell/testing/driver.hpp"
#include "run.hpp"
#include "tests/support/http.hpp"
#include "tests/support/workspace.hpp"

namespace {

using app_shell::Json;
using app_shell::testing::Driver;

Json mcp_state(Driver& d) {
  return d.eval("return await window.__JEQ__.invoke('mcp_state', {}).then((ok) => ({ok}), (err) => ({err}));")
      .value_or(Json());
}

int run(Driver& driver) {
  app_lib::Startup s = app_lib::product_startup();
  s.after_setup = [&driver](app_shell::App app) { driver.begin(app); };
  app_shell::testing::ensure_display();
  return app_lib::run_with(s);
}

TEST(McpPort, TheApplicationAnswersOnItsPort) {
  jeq_test::ConfigHome home;
  Driver driver([](Driver& d) {
    // Content, not key order: the window driver does not keep it.
    EXPECT_EQ(nlohmann::json(mcp_state(d)),
              (nlohmann::json{{"ok", {{"running", true}, {"trouble", nullptr}, {"url", "http://127.0.0.1:8394/mcp"}}}}));
    auto res = jeq_test::http::exchange(8394, jeq_test::http::request("POST", "/mcp", R"({"id":1,"method":"initialize"})",
                                                                      "Host: 127.0.0.1:8394\r\n"));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->headers["content-type"], "application/json");
    EXPECT_TRUE(res->body.starts_with(R"({"id":1,"jsonrpc":"2.0","result":{"capabilities")")) << res->body;
  });
  EXPECT_EQ(run(driver), 0);
}

TEST(McpPort, ATakenPortStillOpensTheWindow) {
  jeq_test::ConfigHome home;
  // Held here, unless another program holds it already: taken either way.
  const jeq_test::http::Listener holder(8394);
  Driver driver([](Driver& d) {
    EXPECT_EQ(nlohmann::json(mcp_state(d)),
              (nlohmann::json{{"ok",
                     {{"running", false},
                      {"trouble",
                       "could not listen on 127.0.0.1:8394: Address already in use. Another jeq may already be running."},
                      {"url", "http://127.0.0.1:8394/mcp"}}}}));
    EXPECT_EQ(d.eval("return document.title;"), Json("jeq"));
  });
  EXPECT_EQ(run(driver), 0);
}

}  // namespace
