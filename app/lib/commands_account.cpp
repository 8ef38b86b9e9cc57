// Account sign-in. The three tasks (account_state, account_start,
// account_signout) run on the runtime's workers and wait there for the
// account's own executor; the window-bound commands use in.window as the
// owner's label.
#include <openssl/crypto.h>

#include "app/account/account.hpp"
#include "commands.hpp"
#include "wiring.hpp"

namespace app_lib {
namespace {

using account::AccountState;

Json answer(const account::View& view) { return Json::parse(account::to_text(view), nullptr, false); }

// The shell's URL opener; the address is wiped from the copy it needs.
account::Opener shell_opener(const Invocation& in) {
  return [app = in.app](std::string_view address) {
    if (!app) return false;
    std::string copy(address);
    const bool opened = app->open_url(copy).has_value();
    OPENSSL_cleanse(copy.data(), copy.size());
    return opened;
  };
}

}  // namespace

std::expected<void, std::string> wiring::manage_account(States& states) {
  return manage_account_with(states, account::Options{});
}

std::expected<void, std::string> wiring::manage_account_with(States& states, const account::Options& options) {
  auto state = AccountState::make(options);
  if (!state) return std::unexpected(state.error());
  states.manage<AccountState>(*state);
  return {};
}

void wiring::install_account_notifier(States& states, std::function<void()> notifier) {
  if (states.has<AccountState>()) states.get<AccountState>().notify_with(std::move(notifier));
}

void wiring::cancel_sign_in(States& states, const std::string* label) {
  if (states.has<AccountState>()) states.get<AccountState>().cancel(label);
}

namespace commands {

Answer account_state(const Invocation& in) {
  JEQ_ARG(refresh, args::optional_flag(in, "refresh"));
  return answer(account::account_state(in.states.get<AccountState>(), refresh.value_or(false)));
}

Answer account_poll(const Invocation& in) { return answer(account::account_poll(in.states.get<AccountState>())); }

Answer account_start(const Invocation& in) {
  return answer(account::account_start(in.states.get<AccountState>(), in.window, shell_opener(in)));
}

Answer account_cancel(const Invocation& in) {
  return answer(account::account_cancel(in.states.get<AccountState>(), in.window));
}

Answer account_open_browser(const Invocation& in) {
  auto opened = account::account_open_browser(in.states.get<AccountState>(), in.window, shell_opener(in));
  if (!opened) return std::unexpected(opened.error());
  return Json(nullptr);
}

Answer account_signout(const Invocation& in) {
  return answer(account::account_signout(in.states.get<AccountState>()));
}

}  // namespace commands
}  // namespace app_lib
