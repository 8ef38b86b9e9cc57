#pragma once
// What start-up and the window hooks ask of the subsystems that own managed
// state. Each subsystem defines its functions in its commands_<subsystem>.cpp
// beside its command handlers; until it is built they do nothing.
#include <expected>
#include <functional>
#include <string>

#include "states.hpp"

namespace app_lib::wiring {

// Start-up, before the application is built. The account state's failure
// stops start-up ("account networking: {error}").
[[nodiscard]] std::expected<void, std::string> manage_account(States& states);
void manage_watch(States& states);
void manage_term(States& states);

// The setup step, once the window exists: hands the account state the
// notifier that emits "account-changed", then starts the MCP endpoint.
void install_account_notifier(States& states, std::function<void()> notifier);
void start_mcp(States& states);

// A page load or window destruction (label: that window), or the exit
// (label: null, every window). Terminals are closed before the sign-in is
// cancelled, never under both locks.
void close_terminals(States& states, const std::string* label);
void cancel_sign_in(States& states, const std::string* label);

}  // namespace app_lib::wiring
