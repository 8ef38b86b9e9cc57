#pragma once
// The product's start-up for a window a Driver steps through: no MCP port
// (it belongs to the tests that ask for it), an account vault in memory
// (never the user's keychain), and a private display.
#include <memory>

#include "app/account/account.hpp"
#include "app/lib/run.hpp"
#include "app/lib/wiring.hpp"
#include "app/shell/testing/driver.hpp"
#include "tests/support/memory_vault.hpp"

namespace jeq_test {

inline app_lib::Startup driven(app_shell::testing::Driver& driver) {
  app_lib::Startup s = app_lib::product_startup();
  s.start_mcp = nullptr;
  s.manage_account = [](app_lib::States& states) {
    app_lib::account::Options o;
    o.vault = std::make_shared<MemoryVault>();
    return app_lib::wiring::manage_account_with(states, o);
  };
  s.after_setup = [&driver](app_shell::App app) { driver.begin(app); };
  app_shell::testing::ensure_display();
  return s;
}

}  // namespace jeq_test
