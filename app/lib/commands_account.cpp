// Account sign-in. The three tasks (account_state, account_start,
// account_signout) run on the runtime's workers; the window-bound commands
// use in.window as the owner's label.
#include "commands.hpp"
#include "wiring.hpp"

namespace app_lib {

std::expected<void, std::string> wiring::manage_account(States&) { return {}; }

void wiring::install_account_notifier(States&, std::function<void()>) {}

void wiring::cancel_sign_in(States&, const std::string*) {}

namespace commands {

Answer account_state(const Invocation& in) {
  JEQ_ARG(refresh, args::optional_flag(in, "refresh"));
  return not_available(in);
}

Answer account_poll(const Invocation& in) { return not_available(in); }

Answer account_start(const Invocation& in) { return not_available(in); }

Answer account_cancel(const Invocation& in) { return not_available(in); }

Answer account_open_browser(const Invocation& in) { return not_available(in); }

Answer account_signout(const Invocation& in) { return not_available(in); }

}  // namespace commands
}  // namespace app_lib
