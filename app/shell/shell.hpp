#pragma once
// The web-view shell: native windows over GTK 3 with a WebKitGTK view each,
// fed from the application context's embedded assets over the "jeq" scheme.
//
// The page talks to the native side through the bridge object `__JEQ__` that
// the shell injects into the application's own pages (never into another
// origin): commands with one JSON argument object, answered with JSON or
// rejected with a value (an error text); events from native code; ordered
// channels. Built-in commands ("plugin:{group}|{command}") are served by the
// shell itself, and only those the context grants to the calling window.
//
// Threads: `run` and every hook run on the main thread. `App`, `Reply` and
// `Channel` may be used from any thread; their work is carried to the main
// thread and none of them blocks on the page.
//
// Without windows (the headless driver) the same three types take a `Host`
// of the driver's and plain callbacks in place of pages; the windows are a
// Host of the shell's own.
#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/context/context.hpp"
#include "app/text/json_text.hpp"

namespace app_shell {

// Keys stay in the order they were set: records reach the page in the order
// they declare their members.
using Json = nlohmann::ordered_json;

// The way back to one pending page call. Exactly one answer reaches the page:
// the first resolve or reject wins, later ones are dropped, and a call whose
// last Reply copy goes away unanswered is rejected.
class Reply {
 public:
  void resolve(const Json& value) const;
  void reject(const Json& error) const;
  bool answered() const;

  // A reply without a page: deliver gets ok and the answer's JSON text, as
  // the page would read it, once, on the answering thread.
  static Reply to(std::function<void(bool ok, std::string json_text)> deliver);

  struct State;
  explicit Reply(std::shared_ptr<State> state) : state_(std::move(state)) {}

 private:
  std::shared_ptr<State> state_;
};

// An ordered channel to one page: messages arrive in the order sent. Sending
// never blocks; once the page that made the channel is gone (reload,
// navigation, window closed) sending answers false and delivers nothing.
class Channel {
 public:
  // Outside text is read first and dropped (false) unless well-formed.
  bool send(std::string json_text) const;
  bool send(app_lib::text::JsonText message) const;
  bool open() const;
  // Whether the receiver acknowledges what it has consumed (a page does):
  // a sender then keeps what it has sent and not yet seen acknowledged
  // bounded, as nothing else does on the way.
  bool paced() const;

  // A channel without a page: send hands each well-formed message to the
  // callback, which answers whether the channel is still open.
  static Channel to(std::function<bool(const std::string& json_text)> send);

  struct State;
  explicit Channel(std::shared_ptr<State> state) : state_(std::move(state)) {}

 private:
  std::shared_ptr<State> state_;
};

struct Image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  // {r, g, b} of one pixel.
  std::array<std::uint8_t, 3> at(int x, int y) const;
};

// What the application handle speaks to: the windows, or what stands in for
// them when none are shown. A host without windows keeps the defaults of the
// last three, which find no window.
class Host {
 public:
  virtual ~Host() = default;
  virtual bool emit(const std::string& event, const Json& payload) = 0;
  [[nodiscard]] virtual std::expected<Channel, std::string> channel(const std::string& window, const Json& handle) = 0;
  [[nodiscard]] virtual std::expected<void, std::string> open_url(const std::string& url) = 0;
  virtual void exit(int code) = 0;
  virtual void run_script(const std::string& window, const std::string& body,
                          std::function<void(std::expected<Json, std::string>)> done);
  virtual void reload(const std::string& window);
  virtual void snapshot(const std::string& window, std::function<void(std::expected<Image, std::string>)> done);
};

// A handle to the running application; cheap to copy.
class App {
 public:
  // Emits an event to every page of the application that listens for it.
  // False when the name is refused (empty) or the application has ended.
  bool emit(const std::string& event, const Json& payload) const;

  // Turns a page's channel handle (the JSON its Channel object sends) from
  // the given window into a Channel, or the reason it cannot.
  [[nodiscard]] std::expected<Channel, std::string> channel(const std::string& window, const Json& handle) const;

  // Opens an http, https, mailto or tel address with the desktop's default
  // handler. Waits for the main thread when called from another.
  [[nodiscard]] std::expected<void, std::string> open_url(const std::string& url) const;

  // Ends the event loop: exit requested, every window destroyed, exit.
  void exit(int code) const;

  // For tests and diagnostics from native code (pages cannot reach these):
  // runs an async function body in the window's page and hands back its
  // result as JSON; reloads the page; snapshots the visible page.
  void run_script(const std::string& window, const std::string& body,
                  std::function<void(std::expected<Json, std::string>)> done) const;
  void reload(const std::string& window) const;
  void snapshot(const std::string& window, std::function<void(std::expected<Image, std::string>)> done) const;

  explicit App(std::shared_ptr<Host> host) : host_(std::move(host)) {}

 private:
  std::shared_ptr<Host> host_;
};

// A raw byte body is what a page sends when it passes binary data instead
// of an argument object.
struct Body {
  Json value;  // the argument object; null when raw
  std::optional<std::vector<std::uint8_t>> raw;
};

struct Call {
  std::string command;
  Body body;
  std::string window;  // label of the calling window
  App app;
  Reply reply;
};

enum class RunEvent { ready, exit_requested, exit };

struct Hooks {
  // Takes charge of a call and answers it through call.reply, or answers
  // false so that the shell rejects it with "Command {} not found".
  std::function<bool(Call&)> dispatch;
  // A page of the window committed to a new document (first load, reload).
  std::function<void(App, const std::string& window)> page_load;
  std::function<void(App, const std::string& window)> window_destroyed;
  std::function<void(App, RunEvent)> run_event;
  // Once, after the context's windows exist.
  std::function<void(App)> setup;
};

// Settings the WebKit web processes take from the environment they inherit:
// call it before the process starts a thread, since it changes the
// environment.
void prepare_web_processes();

// Must run on the main thread; returns the exit code when the loop ends.
// Fails before any window exists when the display cannot be opened.
[[nodiscard]] std::expected<int, std::string> run(const app_context::Context& context, Hooks hooks);

// "jeq://app" + path: where the application's own pages live.
std::string app_url(const std::string& path);

}  // namespace app_shell
