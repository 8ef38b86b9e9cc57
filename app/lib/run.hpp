#pragma once
// Start-up: registers the managed states, builds the application context on
// a start-up thread with an 8 MiB stack, opens the window "main" and runs the
// event loop on the calling (main) thread until the application exits. A
// start-up failure prints its message and ends the process with code 101.
#include <functional>

#include "app/context/context.hpp"
#include "app/shell/shell.hpp"
#include "states.hpp"

namespace app_lib {

// The product's start-up; answers the exit code once the loop has ended.
int run();

// The seams of start-up, defaulting to the product's own. Tests set them in
// their own process; nothing outside the process can reach them.
struct Startup {
  std::function<app_context::Context()> context;  // runs on the start-up thread
  std::function<std::expected<void, std::string>(States&)> manage_account;
  std::function<void(States&, const std::string*)> close_terminals;
  std::function<void(States&, const std::string*)> cancel_sign_in;
  // The setup step's last call; none leaves the MCP port alone.
  std::function<void(States&)> start_mcp;
  std::function<void(app_shell::App)> after_setup;
};

Startup product_startup();
int run_with(Startup startup);

// Start-up's steps before the application is built: every managed state
// registered, or the start-up failure ("account networking: {error}").
[[nodiscard]] std::expected<void, std::string> manage_states(const Startup& startup, States& states);

// The setup step, once the window exists: the account notifier, then the
// MCP endpoint.
void setup(const Startup& startup, States& states, app_shell::App app);

// What a page load, a window's destruction (label: that window) or the exit
// (label: null, every window) ends: its terminals, then its sign-in.
void close_windows(const Startup& startup, States& states, const std::string* label);

// The account-changed notifier: emits "account-changed" with null to every
// page; a failure to emit is dropped. Safe from any thread.
std::function<void()> account_notifier(app_shell::App app);

}  // namespace app_lib
