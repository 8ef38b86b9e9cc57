/*
 * Answers the commands that begin with "plugin:", after on_message has checked the window's grant.
 * builtin picks a handler by the exact command name, and the handlers read their arguments through
 * small helpers that treat a missing value and one of the wrong type alike. Each command is
 * answered before builtin returns, except the file dialog, which keeps a copy of the Reply until
 * the user closes it.
 */
#include "internal.hpp"

namespace app_shell {
namespace {

// The pointer leads into the call's own body, so it is valid only while that stays unchanged. A
// call with raw bytes leaves the value null and so finds no arguments.
const Json* arg(const Call& call, const char* key) {
  if (!call.body.value.is_object()) return nullptr;
  auto it = call.body.value.find(key);
  return it == call.body.value.end() ? nullptr : &*it;
}

std::string text_arg(const Call& call, const char* key) {
  const Json* v = arg(call, key);
  return v != nullptr && v->is_string() ? v->get<std::string>() : std::string();
}

// Only the JSON value true counts; 1 or "true" reads as false.
bool flag_arg(const Call& call, const char* key) {
  const Json* v = arg(call, key);
  return v != nullptr && v->is_boolean() && v->get<bool>();
}

// Keeps the ids per event in the view, which only the main thread may touch. Adding an id twice
// changes nothing, and removing an unknown one still succeeds.
void listen(View& view, Call& call, bool add) {
  const std::string event = text_arg(call, "event");
  const Json* id = arg(call, "id");
  if (!valid_event_name(event)) return call.reply.reject("invalid event name `" + event + "`");
  if (id == nullptr || !id->is_number_integer()) return call.reply.reject("a listener needs an integer id");
  if (add) {
    view.listeners[event].insert(id->get<std::int64_t>());
  } else if (auto it = view.listeners.find(event); it != view.listeners.end()) {
    it->second.erase(id->get<std::int64_t>());
  }
  // Listening answers with the id, unlistening with null.
  call.reply.resolve(add ? Json(id->get<std::int64_t>()) : Json());
}

void emit(Shell& shell, Call& call, bool targeted) {
  const std::string event = text_arg(call, "event");
  if (!valid_event_name(event)) return call.reply.reject("invalid event name `" + event + "`");
  const Json* payload = arg(call, "payload");
  const std::string target = text_arg(call, "target");
  // For emit_to the pointer is set even when the page gave no target, so such a call does not turn
  // into a plain emit.
  deliver_event(shell, event, payload != nullptr ? *payload : Json(), targeted ? &target : nullptr);
  call.reply.resolve(nullptr);
}

// One folder or file, or several, or null when the user cancels.
void open_dialog(View& view, Call& call) {
  const bool directory = flag_arg(call, "directory");
  const bool multiple = flag_arg(call, "multiple");
  const std::string title = text_arg(call, "title");
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), GTK_WINDOW(view.window),
      directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), multiple);
  // The copied Reply outlives the call; without it the last copy would go when on_message returns
  // and reject the promise while the dialog is still up.
  struct Pending {
    Reply reply;
    bool multiple;
  };
  g_signal_connect_data(
      dialog, "response",
      G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
        auto* pending = static_cast<Pending*>(data);
        // Stays null unless the user accepts, which is how the page sees a cancel.
        Json answer;
        if (response == GTK_RESPONSE_ACCEPT) {
          GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
          Json all = Json::array();
          for (GSList* n = names; n != nullptr; n = n->next) all.push_back(static_cast<const char*>(n->data));
          g_slist_free_full(names, g_free);
          // The shape follows the request, not the number chosen: one file gives ["/a"] with
          // multiple set and "/a" without.
          if (pending->multiple) {
            answer = all;
          } else if (!all.empty()) {
            answer = all[0];
          }
        }
        // Answer first: pending belongs to the signal connection, which ends with the dialog
        // released on the next line.
        pending->reply.resolve(answer);
        g_object_unref(d);
      }),
      new Pending{call.reply, multiple}, +[](gpointer data, GClosure*) { delete static_cast<Pending*>(data); },
      GConnectFlags{});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void open_url(Shell& shell, Call& call) {
  // A missing url arrives as empty text, which fails to parse as an address and is rejected there.
  auto opened = shell.app().open_url(text_arg(call, "url"));
  if (opened) return call.reply.resolve(nullptr);
  call.reply.reject(opened.error());
}

std::string toolkit_version() {
  return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

}  // namespace

void builtin(Shell& shell, View& view, Call& call) {
  const std::string& c = call.command;
  const auto& ctx = shell.context;
  if (c == "plugin:event|listen") return listen(view, call, true);
  if (c == "plugin:event|unlisten") return listen(view, call, false);
  if (c == "plugin:event|emit") return emit(shell, call, false);
  if (c == "plugin:event|emit_to") return emit(shell, call, true);
  if (c == "plugin:dialog|open") return open_dialog(view, call);
  if (c == "plugin:opener|open_url") return open_url(shell, call);
  if (c == "plugin:app|name") return call.reply.resolve(ctx.product_name);
  if (c == "plugin:app|identifier") return call.reply.resolve(ctx.identifier);
  if (c == "plugin:app|version")
    return call.reply.resolve(std::to_string(ctx.version.major) + "." + std::to_string(ctx.version.minor) + "." +
                              std::to_string(ctx.version.patch));
  if (c == "plugin:app|toolkit_version") return call.reply.resolve(toolkit_version());
  if (c == "plugin:window|title") return call.reply.resolve(gtk_window_get_title(GTK_WINDOW(view.window)));
  // Reached by a command that was granted but has no handler above.
  call.reply.reject(c + " is not available yet");
}

}  // namespace app_shell
