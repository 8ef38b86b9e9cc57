#pragma once
// What start-up and the window hooks ask of the subsystems that own managed
// state. Each subsystem defines its functions in its commands_<subsystem>.cpp
// beside its command handlers; until it is built they do nothing.
#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include "states.hpp"

namespace app_lib::account {
struct Options;
}

namespace app_lib::wiring {

// Start-up, before the application is built. The account state's failure
// stops start-up ("account networking: {error}").
[[nodiscard]] std::expected<void, std::string> manage_account(States& states);
// The same with other service bases, opener or time limit (the driver's).
[[nodiscard]] std::expected<void, std::string> manage_account_with(States& states, const account::Options& options);
void manage_watch(States& states);
void manage_term(States& states);

// The setup step, once the window exists: hands the account state the
// notifier that emits "account-changed", then starts the MCP endpoint.
void install_account_notifier(States& states, std::function<void()> notifier);
void start_mcp(States& states);
// The same on another port (0: any free one), for the headless driver.
void start_mcp_on(States& states, std::uint16_t port);

// A page load or window destruction (label: that window), or the exit
// (label: null, every window). Terminals are closed before the sign-in is
// cancelled, never under both locks.
void close_terminals(States& states, const std::string* label);
void cancel_sign_in(States& states, const std::string* label);

}  // namespace app_lib::wiring
