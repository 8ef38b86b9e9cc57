#pragma once
// The shell's own state, shared by its source files; not part of its API.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "bridge.hpp"
#include "shell.hpp"

namespace app_shell {

inline constexpr const char* kScheme = "jeq";
inline constexpr const char* kOrigin = "jeq://app";

struct Outgoing {
  std::string page;
  std::int64_t channel;
  std::string message;
};

struct View {
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* webview = nullptr;
  // Guarded by Shell::mutex: read by channel senders on other threads.
  std::uint64_t generation = 0;
  std::vector<Outgoing> outbox;
  bool flush_scheduled = false;
  std::size_t delivering = 0;  // calls into the page not yet finished
  // Main thread only.
  std::map<std::string, std::set<std::int64_t>> listeners;
};

struct Shell {
  app_context::Context context;
  Hooks hooks;
  WebKitWebContext* web_context = nullptr;
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<View>> views;  // changed on the main thread, under mutex
  bool running = false;  // guarded by mutex
  bool exiting = false;  // main thread only
  int exit_code = 0;
  std::weak_ptr<Shell> self;

  App app();  // a handle to these windows
  std::shared_ptr<View> view(const std::string& label);  // locks mutex
};

// Runs fn on the main thread's loop, later, never inline.
void on_main(std::function<void()> fn);

bool own_page(WebKitWebView* webview);
void evaluate(WebKitWebView* webview, const std::string& script);

// Serves a built-in command ("plugin:...") that the window has been granted.
void builtin(Shell& shell, View& view, Call& call);

// Delivers an event to the listening pages, on the main thread.
void deliver_event(Shell& shell, const std::string& event, const Json& payload, const std::string* only);

// The error's message (or the fallback when there is none); frees the error.
std::string take_error(GError*& error, const char* fallback);

Reply make_reply(WebKitScriptMessageReply* reply, JSCContext* js);

}  // namespace app_shell
