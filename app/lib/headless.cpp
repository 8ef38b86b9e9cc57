/*
 * Runs the application's start-up, commands and exit with a host that prints lines instead of
 * driving windows. Start-up fills the states first, then creates the application handle, then runs
 * the setup step that uses both. Each command goes through the same dispatcher as a page call, and
 * the calling thread waits for its reply.
 */
#include "headless.hpp"

#include <future>

#include "dispatch.hpp"
#include "wiring.hpp"

namespace app_lib::headless {
namespace {

// Compact JSON on one line. Invalid UTF-8 is replaced rather than thrown on, so a bad string
// cannot stop an event from printing.
std::string text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

class Host final : public app_shell::Host {
 public:
  Host(Print print, decltype(Options::open_url) open) : print_(std::move(print)), open_(std::move(open)) {}

  bool emit(const std::string& event, const Json& payload) override {
    print_("event " + event + " " + text(payload));
    return true;
  }

  // A channel handle is {"channel": NAME}; its messages print under that name.
  std::expected<app_shell::Channel, std::string> channel(const std::string&, const Json& handle) override {
    const auto name = handle.is_object() ? handle.find("channel") : handle.end();
    if (!handle.is_object() || name == handle.end() || !name->is_string())
      return std::unexpected("invalid value: " + text(handle) + ", expected a channel");
    // The channel keeps its own copy of the printer and prefix, so it does not depend on this
    // host's lifetime. A handle {"channel":"out"} gives lines starting "channel out ".
    return app_shell::Channel::to([print = print_, prefix = "channel " + name->get<std::string>() + " "](
                                      const std::string& message) {
      print(prefix + message);
      return true;
    });
  }

  std::expected<void, std::string> open_url(const std::string& url) override {
    if (!open_) return std::unexpected("no desktop to open " + url + " with");
    return open_(url);
  }

  // A request to exit does nothing here; the owner ends the application through Application::exit
  // or its destructor.
  void exit(int) override {}

 private:
  Print print_;
  decltype(Options::open_url) open_;
};

}  // namespace

// Members are destroyed in reverse order, so the runtime goes before the states its jobs refer to.
struct Application::Impl {
  Options options;
  States states;
  Runtime runtime;
  std::optional<app_shell::App> app;
  bool exited = false;
};

std::expected<std::unique_ptr<Application>, std::string> Application::start(Options options, Print print) {
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  // On failure no Application exists yet, so the exit hook does not run.
  if (auto managed = manage_states(impl->options.startup, impl->states); !managed)
    return std::unexpected(managed.error());
  impl->app = app_shell::App(std::make_shared<Host>(std::move(print), impl->options.open_url));
  setup(impl->options.startup, impl->states, *impl->app);
  return std::unique_ptr<Application>(new Application(std::move(impl)));
}

Application::Application(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Application::~Application() { exit(); }

app_shell::App Application::app() const { return *impl_->app; }

Outcome Application::call(const std::string& window, const std::string& command, const Json& args) {
  // Shared with the reply, which may be resolved on another thread.
  auto done = std::make_shared<std::promise<Outcome>>();
  auto outcome = done->get_future();
  app_shell::Call call{command, app_shell::Body{args, std::nullopt}, window, *impl_->app,
                       app_shell::Reply::to([done](bool ok, std::string json) { done->set_value({ok, std::move(json)}); })};
  // An unknown name never reaches a job, so it is rejected here; otherwise the wait below would
  // not end.
  if (!dispatch(call, impl_->states, impl_->runtime)) call.reply.reject("Command " + command + " not found");
  return outcome.get();
}

void Application::exit() {
  // Makes a second call harmless, which the destructor relies on after an explicit exit.
  if (impl_->exited) return;
  impl_->exited = true;
  close_windows(impl_->options.startup, impl_->states, nullptr);  // exit requested
  close_windows(impl_->options.startup, impl_->states, nullptr);  // exit
  // Stopped last, so the runtime is still running while terminals close and sign-in is cancelled.
  impl_->runtime.stop();
}

}  // namespace app_lib::headless
