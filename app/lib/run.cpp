/*
 * Holds the start-up and closing steps as replaceable hooks, so a caller can swap one, such as the
 * account step, and keep the rest. States are managed first, setup then uses them, and closing
 * ends terminals and sign-in.
 */
#include "run.hpp"

#include "wiring.hpp"

namespace app_lib {

std::function<void()> account_notifier(app_shell::App app) {
  return [app] { app.emit("account-changed", nullptr); };
}

Startup product_startup() {
  // Filled by position, so the order must follow the fields of Startup.
  return {
      [] { return app_context::inner(app_context::embedded_assets()); },
      wiring::manage_account,
      wiring::close_terminals,
      wiring::cancel_sign_in,
      wiring::start_mcp,
      nullptr,
  };
}

std::expected<void, std::string> manage_states(const Startup& startup, States& states) {
  // Runs first, so a failure leaves the watch and terminal states unmanaged.
  if (auto account = startup.manage_account(states); !account)
    return std::unexpected("account networking: " + account.error());
  wiring::manage_watch(states);
  wiring::manage_term(states);
  return {};
}

void setup(const Startup& startup, States& states, app_shell::App app) {
  wiring::install_account_notifier(states, account_notifier(app));
  // This hook and the next may be null, which skips them; the others are called unchecked and must
  // be set.
  if (startup.start_mcp) startup.start_mcp(states);
  if (startup.after_setup) startup.after_setup(app);
}

void close_windows(const Startup& startup, States& states, const std::string* label) {
  startup.close_terminals(states, label);
  startup.cancel_sign_in(states, label);
}

}  // namespace app_lib
