#pragma once
// The application without a window, for the headless driver: start-up's
// managed states, the setup step, commands through the real dispatcher and
// the exit hook. Events and channel messages become lines of text, handed
// to `Print` in the order they happen, from whatever thread sends them.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "args.hpp"
#include "run.hpp"

namespace app_lib::headless {

using Print = std::function<void(const std::string& line)>;

struct Options {
  // Start-up without the MCP endpoint unless the caller asks for it.
  Startup startup = [] {
    Startup s = product_startup();
    s.start_mcp = nullptr;
    return s;
  }();
  // Opens an address for the account's browser sign-in; without one the
  // headless application has nothing to open it with.
  std::function<std::expected<void, std::string>(const std::string& url)> open_url;
};

// The answer as the page reads it: ok (resolved) or not (rejected) and the
// value's compact JSON text.
struct Outcome {
  bool ok = false;
  std::string json;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

// Lines printed:
//   event NAME JSON      an event emitted to the pages
//   channel NAME JSON    a message on the channel passed as {"channel":"NAME"}
class Application {
 public:
  // Start-up's states and the setup step; fails with start-up's text.
  [[nodiscard]] static std::expected<std::unique_ptr<Application>, std::string> start(Options options, Print print);
  // Runs the exit hook when `exit` was not called.
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // One command from the window of that label, run to its answer.
  Outcome call(const std::string& window, const std::string& command, const Json& args);

  // The exit hook: exit requested, then exit; then the runtime stops.
  void exit();

  app_shell::App app() const;

  struct Impl;

 private:
  explicit Application(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace app_lib::headless
