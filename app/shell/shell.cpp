/*
 * Runs the application's windows on the GTK main loop and connects their pages to it. run builds
 * the shared Shell, registers the jeq scheme and queues the opening of the windows, then blocks
 * until finish ends the loop. Pages load their files through serve, may navigate only within the
 * application's origin, and make calls that on_message checks and passes to a built-in or to the
 * dispatch hook. The GTK and WebKit callbacks run on the main thread; the mutex covers the state
 * that other threads read, and hooks are called with it released.
 */
#include "shell.hpp"

#include <glib-unix.h>

#include <algorithm>
#include <csignal>

#include "bridge_script.hpp"
#include "jeq_schema/text.hpp"
#include "internal.hpp"

namespace app_shell {
namespace {

// Owned by one signal connection. It keeps the shell and the view alive while the handler can
// still run, even after the view has left the map.
struct Handle {
  std::shared_ptr<Shell> shell;
  std::shared_ptr<View> view;
};

// ---- serving the assets ----

void serve(WebKitURISchemeRequest* request, gpointer data) {
  // A plain pointer is enough because run holds the Shell until after it has released the web
  // context.
  Shell& shell = *static_cast<Shell*>(data);
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
  const bool ours = uri != nullptr && g_uri_get_host(uri) != nullptr && std::string(g_uri_get_host(uri)) == "app";
  // Copied before uri is freed. The path keeps its percent escapes, since the address was parsed
  // with the encoded flag.
  const std::string path = uri != nullptr ? g_uri_get_path(uri) : "";
  if (uri != nullptr) g_uri_unref(uri);
  auto served = ours ? app_context::request(shell.context.assets, path) : std::nullopt;
  if (!served) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s: not found", path.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const std::string type = app_context::media_type(served->key, served->bytes);
  const auto size = static_cast<gint64>(served->bytes.size());
  // Copies the data, because WebKit reads the stream after this function has returned and served
  // is gone.
  GBytes* bytes = g_bytes_new(served->bytes.data(), served->bytes.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (!shell.context.content_policy.empty())
    soup_message_headers_append(headers, "Content-Security-Policy", shell.context.content_policy.c_str());
  // Takes over the headers, so they are not freed below, unlike the response, stream and bytes.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// ---- what a page may load ----

gboolean decide(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  // No page gets a second window; the bridge script sends outside links to the browser before they
  // come this far.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string origin = std::string(kOrigin) + "/";
    if (uri == nullptr || !std::string_view(uri).starts_with(origin)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  // Leaves the decision to WebKit's default, for navigation inside the application and for
  // responses.
  return FALSE;
}

GtkWidget* no_new_window(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// ---- page calls ----

bool granted(const Shell& shell, const std::string& command, const std::string& label) {
  // One grant must match both the exact command and the window's label. With no grants the answer
  // is no.
  return std::any_of(shell.context.grants.begin(), shell.context.grants.end(), [&](const app_context::Grant& g) {
    return g.command == command && app_context::glob_match(g.windows, label);
  });
}

void refuse(WebKitScriptMessageReply* reply, JSCContext* js, const std::string& why) {
  make_reply(reply, js).reject(why);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto& [shell, view] = *static_cast<Handle*>(data);
  JSCContext* js = jsc_value_get_context(message);
  // Comes before the message is read, so a page from elsewhere gets a refusal whatever it sent.
  if (!own_page(view->webview)) {
    refuse(reply, js, "refused: not the application's page");
    return TRUE;
  }
  // The string is a new allocation, freed below once it is parsed; g_free accepts the null of a
  // message that was not a string.
  char* text = jsc_value_is_string(message) ? jsc_value_to_string(message) : nullptr;
  // Arguments are copied and written back: nesting past the limit is malformed.
  Json parsed = text != nullptr && !jeq_schema::json_too_deep(text) ? Json::parse(text, nullptr, false) : Json();
  g_free(text);
  // Failures end here together: a message that is no string or nests too deeply leaves null, and
  // text that does not parse gives a discarded value, neither of which is an object.
  if (!parsed.is_object() || !parsed.contains("cmd") || !parsed["cmd"].is_string()) {
    refuse(reply, js, "malformed call");
    return TRUE;
  }
  // From here the Reply belongs to the call, and losing its last copy unanswered rejects the
  // promise.
  Call call{parsed["cmd"].get<std::string>(), Body{Json(), std::nullopt}, view->label, shell->app(),
            make_reply(reply, js)};
  // Raw bytes win over args when both are present. A raw value that is not an array still gives an
  // empty byte list rather than none, so the command sees a byte call.
  if (auto raw = parsed.find("raw"); raw != parsed.end()) {
    std::vector<std::uint8_t> bytes;
    if (raw->is_array())
      for (const auto& b : *raw)
        if (b.is_number_unsigned() && b.get<unsigned>() < 256) bytes.push_back(static_cast<std::uint8_t>(b.get<unsigned>()));
    call.body.raw = std::move(bytes);
  } else if (auto args = parsed.find("args"); args != parsed.end()) {
    call.body.value = std::move(*args);
  }
  // Grants are looked up for built-ins only. Other commands go to the dispatch hook, which gets
  // the window's label in the call.
  if (call.command.starts_with("plugin:")) {
    if (!granted(*shell, call.command, view->label)) {
      call.reply.reject(call.command + " not allowed on window " + view->label);
    } else {
      builtin(*shell, *view, call);
    }
    return TRUE;
  }
  // Kept apart so that the message below still has the name if the hook moves the call's contents
  // out.
  const std::string name = call.command;
  if (!shell->hooks.dispatch || !shell->hooks.dispatch(call)) call.reply.reject("Command " + name + " not found");
  return TRUE;
}

// ---- window life ----

void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // Committed is the moment the new document replaces the old one; clearing earlier would cut off
  // a page that is still showing.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto& [shell, view] = *static_cast<Handle*>(data);
  {
    // What the previous document owned ends here: its channels and listeners.
    std::lock_guard lock(shell->mutex);
    // Senders on other threads read the generation and the outbox, so both change under one lock.
    ++view->generation;
    view->outbox.clear();
  }
  // Needs no lock, being used on the main thread only. It is cleared before the hook, which then
  // sees a window without old listeners.
  view->listeners.clear();
  if (shell->hooks.page_load) shell->hooks.page_load(shell->app(), view->label);
}

// Ends the loop once. The flag is set before the hooks run, so a hook that leads back here returns
// at once instead of sending the exit events again.
void finish(Shell& shell) {
  if (shell.exiting) return;
  shell.exiting = true;
  App app = shell.app();
  if (shell.hooks.run_event) shell.hooks.run_event(app, RunEvent::exit_requested);
  if (shell.hooks.run_event) shell.hooks.run_event(app, RunEvent::exit);
  {
    // Taken only after the hooks, which may call into the shell and need this mutex; it is not
    // recursive.
    std::lock_guard lock(shell.mutex);
    shell.running = false;
  }
  gtk_main_quit();
}

void on_destroy(GtkWidget*, gpointer data) {
  auto& [shell, view] = *static_cast<Handle*>(data);
  bool last = false;
  {
    std::lock_guard lock(shell->mutex);
    shell->views.erase(view->label);
    // Decided under the lock but acted on after it, because finish locks the same mutex and would
    // deadlock.
    last = shell->views.empty();
  }
  // The hook hears of the last window before finish sends the exit events.
  if (shell->hooks.window_destroyed) shell->hooks.window_destroyed(shell->app(), view->label);
  if (last) finish(*shell);
}

// GLib calls this when the connection ends, so no handler deletes its own Handle.
void drop_handle(gpointer data, GClosure*) { delete static_cast<Handle*>(data); }

template <typename F>
void connect(gpointer instance, const char* signal, F handler, const std::shared_ptr<Shell>& shell,
             const std::shared_ptr<View>& view) {
  // Each connection gets a Handle of its own, as each is deleted separately.
  g_signal_connect_data(instance, signal, G_CALLBACK(handler), new Handle{shell, view}, drop_handle, GConnectFlags{});
}

// Null for an empty icon; otherwise the caller owns the result. Pixels are RGBA with 8 bits a
// channel and unpadded rows, so a width of 32 gives a row of 128 bytes.
GdkPixbuf* icon_of(const app_context::Icon& icon) {
  if (icon.rgba.empty()) return nullptr;
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
  g_bytes_unref(bytes);
  return pixbuf;
}

// Builds one window, with the load as the last step: the script, the message handler, the signals
// and the entry in the map must be in place before the page can make its first call.
void open_window(const std::shared_ptr<Shell>& shell, const app_context::Window& record) {
  auto view = std::make_shared<View>();
  view->label = record.label;

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const char* ours[] = {"jeq://app/*", nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(std::string(kBridgeScript).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, ours, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  // No page exists yet, so no message can slip in before the handler is connected on the next
  // line.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "jeq", nullptr);
  connect(content, "script-message-with-reply-received::jeq", on_message, shell, view);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, record.devtools);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);

  view->webview = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell->web_context,
                                               "user-content-manager", content, "settings", settings, nullptr));
  // The web view holds its own references to both objects, so these drop the ones from creation.
  g_object_unref(settings);
  g_object_unref(content);
  g_signal_connect(view->webview, "decide-policy", G_CALLBACK(decide), nullptr);
  g_signal_connect(view->webview, "create", G_CALLBACK(no_new_window), nullptr);
  connect(view->webview, "load-changed", on_load, shell, view);

  view->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(view->window), record.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(view->window), static_cast<int>(record.width), static_cast<int>(record.height));
  if (GdkPixbuf* icon = icon_of(shell->context.icon)) {
    gtk_window_set_icon(GTK_WINDOW(view->window), icon);
    g_object_unref(icon);
  }
  gtk_container_add(GTK_CONTAINER(view->window), GTK_WIDGET(view->webview));
  connect(view->window, "destroy", on_destroy, shell, view);
  {
    std::lock_guard lock(shell->mutex);
    // From here other threads can find the view, so its label, web view and window are filled in
    // first.
    shell->views[view->label] = view;
  }
  gtk_widget_show_all(view->window);
  webkit_web_view_load_uri(view->webview, app_url(record.url).c_str());
}

// GLib calls this from the main loop and not inside the signal handler, so ordinary code is
// allowed. Continuing keeps the source alive for run to remove; returning the opposite would leave
// run with a stale id.
gboolean on_signal(gpointer data) {
  static_cast<Shell*>(data)->app().exit(0);
  return G_SOURCE_CONTINUE;
}

}  // namespace

// Web processes inherit this environment, so it must be set before the first of them starts.
void prepare_web_processes() {
  // On a machine of 16 GB or more JavaScriptCore grows the page's heap
  // "aggressively", and the garbage of a terminal flood then piles up by a
  // few hundred MB between collections; the usual growth keeps it under a
  // hundred at the same speed. A value the user set is kept.
  g_setenv("JSC_aggressiveHeapThresholdInMB", "4194304", FALSE);
}

// Blocks until the loop ends and returns the exit code. The one error it reports is a display that
// cannot be opened, found before anything is created.
std::expected<int, std::string> run(const app_context::Context& context, Hooks hooks) {
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("cannot open the display");
  auto shell = std::make_shared<Shell>();
  // Weak, so that the shell does not keep itself alive.
  shell->self = shell;
  shell->context = context;
  shell->hooks = std::move(hooks);
  shell->running = true;

  shell->web_context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(shell->web_context, kScheme, serve, shell.get(), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(shell->web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  // Both sources hold a plain pointer to the shell and are removed before run lets go of it.
  const guint term = g_unix_signal_add(SIGTERM, on_signal, shell.get());
  const guint intr = g_unix_signal_add(SIGINT, on_signal, shell.get());

  // The loop is ready: windows first, then the setup hook, then the ready event.
  on_main([shell] {
    for (const auto& window : shell->context.windows) open_window(shell, window);
    App app = shell->app();
    if (shell->hooks.setup) shell->hooks.setup(app);
    if (shell->hooks.run_event) shell->hooks.run_event(app, RunEvent::ready);
    // Without windows no destroy signal would ever end the loop, so it ends here, after the ready
    // event has been sent.
    if (shell->context.windows.empty()) finish(*shell);
  });
  gtk_main();

  g_source_remove(term);
  g_source_remove(intr);
  {
    std::lock_guard lock(shell->mutex);
    shell->running = false;
    // Drops the map's hold on views still open when the loop was stopped by other means than
    // closing them.
    shell->views.clear();
  }
  g_object_unref(shell->web_context);
  shell->web_context = nullptr;
  return shell->exit_code;
}

}  // namespace app_shell
