// Start-up with the windows: the only part of app_lib that needs the shell's
// desktop libraries, so that the headless driver links without them.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "dispatch.hpp"
#include "run.hpp"

namespace app_lib {
namespace {

constexpr std::size_t kStartupStack = 8 * 1024 * 1024;

// Ends the process at once: std::exit runs no destructors of the caller's locals, and code after a
// call can rely on success.
[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::exit(101);
}

// Shared by both threads without a lock; the starting thread reads it only after the join.
struct Building {
  std::function<app_context::Context()> build;
  std::optional<app_context::Context> context;
  std::string failure;
};

// No exception may leave a thread's start function, so a failure travels back as text in the
// Building.
void* build_context(void* data) {
  auto& b = *static_cast<Building*>(data);
  try {
    b.context = b.build();
  } catch (const std::exception& e) {
    b.failure = e.what();
  } catch (...) {
    b.failure = "unknown failure";
  }
  return nullptr;
}

// Blocks until the build ends, which lets b live on this stack. An empty context after the join
// means the build threw.
app_context::Context context_on_startup_thread(std::function<app_context::Context()> build) {
  Building b{std::move(build), std::nullopt, {}};
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, kStartupStack) != 0 ||
      pthread_create(&thread, &attr, build_context, &b) != 0)
    fail("unable to create thread with 8MiB stack");
  pthread_attr_destroy(&attr);
  pthread_setname_np(thread, "jeq-context");
  pthread_join(thread, nullptr);
  if (!b.context) fail("building the generated application context failed: " + b.failure);
  return std::move(*b.context);
}

}  // namespace

int run() { return run_with(product_startup()); }

int run_with(Startup startup) {
  app_shell::prepare_web_processes();
  States states;
  // Comes before the context and the window, so the hooks find the states registered.
  if (auto managed = manage_states(startup, states); !managed) fail(managed.error());

  // Closes what a page or window owned; no label means every window.
  auto close = [&startup, &states](const std::string* label) { close_windows(startup, states, label); };

  const app_context::Context context = context_on_startup_thread(startup.context);
  // Declared after states, so it is destroyed first and its tasks can still use them.
  Runtime runtime;
  // The hooks hold references to this function's locals, which stay alive because the loop runs
  // inside the call below.
  app_shell::Hooks hooks;
  hooks.page_load = [&close](app_shell::App, const std::string& label) { close(&label); };
  hooks.window_destroyed = [&close](app_shell::App, const std::string& label) { close(&label); };
  hooks.run_event = [&close](app_shell::App, app_shell::RunEvent event) {
    if (event == app_shell::RunEvent::exit_requested || event == app_shell::RunEvent::exit) close(nullptr);
  };
  hooks.dispatch = [&states, &runtime](app_shell::Call& call) { return dispatch(call, states, runtime); };
  hooks.setup = [&states, &startup](app_shell::App app) { setup(startup, states, app); };

  auto code = app_shell::run(context, std::move(hooks));
  if (!code) fail("the application could not be built: " + code.error());
  // Waits for running tasks before the locals they refer to go away.
  runtime.stop();
  return *code;
}

}  // namespace app_lib
