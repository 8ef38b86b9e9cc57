#pragma once
// Test support: a private X display, and a driver that runs a test's steps on
// a thread of their own while the shell's event loop runs on the main thread.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "app/shell/shell.hpp"

namespace app_shell::testing {

// Starts one Xvfb for this process (it dies with the process) and points
// DISPLAY at it. The tests never use the developer's own display.
void ensure_display();

class Driver {
 public:
  explicit Driver(std::function<void(Driver&)> steps) : steps_(std::move(steps)) {}
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;
  ~Driver();

  // Call from the setup hook. The steps run once the page has loaded; the
  // application exits when they return.
  void begin(App app);

  // Runs an async function body in window "main" and answers its result;
  // a failure or a timeout fails the test and answers nothing.
  std::optional<Json> eval(const std::string& body, std::chrono::seconds timeout = std::chrono::seconds(30));
  // Evaluates the body until it answers true.
  bool wait_for(const std::string& body, std::chrono::seconds timeout = std::chrono::seconds(30));
  std::optional<Image> snapshot();
  App& app() { return *app_; }

 private:
  std::function<void(Driver&)> steps_;
  std::optional<App> app_;
  std::thread thread_;
};

}  // namespace app_shell::testing
