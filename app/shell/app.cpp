/*
 * Connects native code on any thread with the pages shown in WebKit windows. Work that touches GTK
 * or WebKit is queued to the main loop, while the shell's mutex guards the window table and the
 * outgoing queues and is released before GTK or WebKit is called. Channel messages gather in a
 * window's outbox, a flush hands them to the page in batches, and the completion callback starts
 * the next flush if more came in meanwhile. The host class at the end offers events, channels,
 * opening addresses, exit, scripts and snapshots on top of this.
 */
#include <cairo.h>

#include <future>
#include <optional>
#include <string_view>

#include "internal.hpp"

namespace app_shell {

namespace {

// Returning G_SOURCE_REMOVE makes the source run once; GLib then calls drop_function to free the
// callable.
gboolean run_function(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

// As the source's destroy notify it also runs when the source is destroyed without ever having
// fired, so the callable is freed either way.
void drop_function(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// True on the thread that currently owns the default context, which is the one running the main
// loop.
bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

}  // namespace

void on_main(std::function<void()> fn) {
  GSource* source = g_idle_source_new();
  // Idle sources normally wait until nothing more urgent is pending. At default priority, queued
  // work is not held back by a steady stream of events.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_function, new std::function<void()>(std::move(fn)), drop_function);
  g_source_attach(source, g_main_context_default());
  // The context keeps its own reference once the source is attached, so ours is given up here.
  g_source_unref(source);
}

// Null for an unknown label. The shared pointer keeps the View object alive after the lock is
// released, even if the window is removed from the table meanwhile.
std::shared_ptr<View> Shell::view(const std::string& label) {
  std::lock_guard lock(mutex);
  auto it = views.find(label);
  return it == views.end() ? nullptr : it->second;
}

// Copies the message before freeing the error, and leaves the caller's pointer null. A null error
// gives the fallback text.
std::string take_error(GError*& error, const char* fallback) {
  std::string message = error != nullptr ? error->message : fallback;
  g_clear_error(&error);
  return message;
}

bool own_page(WebKitWebView* webview) {
  const char* uri = webkit_web_view_get_uri(webview);
  // The closing slash matters: without it, an address whose host merely begins with the same text
  // would match too.
  const std::string origin = std::string(kOrigin) + "/";
  return uri != nullptr && std::string_view(uri).starts_with(origin);
}

// Does nothing unless the window shows a page of the application, so no script reaches a foreign
// page. There is no callback, hence a failing script goes unnoticed.
void evaluate(WebKitWebView* webview, const std::string& script) {
  if (!own_page(webview)) return;
  webkit_web_view_evaluate_javascript(webview, script.data(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

std::string app_url(const std::string& path) { return std::string(kOrigin) + path; }

// Runs one script in each window that listens for the event, or only in the window named by `only`
// when that is not null. The event name is dumped as JSON so that quotes in it stay inside the
// string literal; invalid UTF-8 in the payload is replaced, where a plain dump would throw.
void deliver_event(Shell& shell, const std::string& event, const Json& payload, const std::string* only) {
  const std::string script = "window.__JEQ__&&window.__JEQ__._event(" + Json(event).dump() + "," +
                             payload.dump(-1, ' ', false, Json::error_handler_t::replace) + ")";
  // The views are copied under the lock and the scripts started after it is released, so other
  // threads are not held up by WebKit calls.
  std::vector<std::shared_ptr<View>> views;
  {
    std::lock_guard lock(shell.mutex);
    for (auto& [label, view] : shell.views)
      if (only == nullptr || *only == label) views.push_back(view);
  }
  for (auto& view : views) {
    auto it = view->listeners.find(event);
    if (it != view->listeners.end() && !it->second.empty()) evaluate(view->webview, script);
  }
}

// ---- channels ----

namespace {

// A byte message as the writer of byte arrays makes it, {"kind":"data",
// "value":[104,105]}: its bytes go into `text` one character each (U+0100
// for 0, which a GVariant string cannot hold) and their count is returned.
// None for any other message, `text` then as it was.
std::optional<std::size_t> take_bytes(std::string_view message, std::string& text) {
  static constexpr std::string_view head = R"({"kind":"data","value":[)", tail = "]}";
  // The length is tested first: it keeps head and tail from overlapping, so the subtraction below
  // cannot go under zero.
  if (message.size() < head.size() + tail.size() || !message.starts_with(head) || !message.ends_with(tail))
    return std::nullopt;
  const std::string_view list = message.substr(head.size(), message.size() - head.size() - tail.size());
  // Bytes of earlier messages may already be in the text; on a malformed list it is cut back to
  // this length.
  const std::size_t mark = text.size();
  std::size_t count = 0;
  // Each pass reads one number and the comma after it. For "104,105" the first pass reads 104 and
  // moves to index 4, the second reads 105 and reaches the end, so the count is 2. An empty list
  // makes no pass and is a valid message of 0 bytes.
  for (std::size_t i = 0; i < list.size(); ++count) {
    unsigned value = 0;
    const std::size_t start = i;
    while (i < list.size() && i - start < 3 && list[i] >= '0' && list[i] <= '9') value = value * 10 + (list[i++] - '0');
    const bool last = i == list.size();
    // Refuses a missing number, one above 255, any separator but a comma, and a comma at the very
    // end. As at most three digits are read, "1044" fails here too: a digit stands where the comma
    // should be.
    if (i == start || value > 255 || (!last && (list[i] != ',' || i + 1 == list.size()))) {
      text.resize(mark);
      return std::nullopt;
    }
    if (!last) ++i;
    if (value == 0) {
      text += "\xC4\x80";
    } else if (value < 0x80) {
      text += static_cast<char>(value);
    } else {
      // Two-byte UTF-8 for 128 to 255: 233 (0xE9) becomes 0xC3 0xA9, which is the character
      // U+00E9.
      text += static_cast<char>(0xC0 | (value >> 6));
      text += static_cast<char>(0x80 | (value & 0x3F));
    }
  }
  return count;
}

// Declared ahead because flush and its completion callback refer to each other.
void flush(const std::shared_ptr<Shell>& shell, const std::string& label);

// What waited while the page was still taking the last call goes in the next.
struct Delivery {
  // Weak, so that a call still under way keeps neither the shell nor a closed window's view alive.
  std::weak_ptr<Shell> shell;
  std::weak_ptr<View> view;
};

void delivered(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes back the object that flush allocated for this call, so it is freed on each way out.
  std::unique_ptr<Delivery> delivery(static_cast<Delivery*>(data));
  // The error is not asked for: a failed call must be counted down like a successful one, or the
  // window's queue would stop for good.
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
  if (value != nullptr) g_object_unref(value);
  auto shell = delivery->shell.lock();
  auto view = delivery->view.lock();
  if (!shell || !view) return;
  bool schedule = false;
  {
    std::lock_guard lock(shell->mutex);
    // Counts down first, whatever the rest says. One flush can start several calls, and only the
    // last to finish sees zero. The flag is then set under the same lock, so a sender arriving now
    // does not schedule a second flush.
    schedule = --view->delivering == 0 && !view->outbox.empty() && !view->flush_scheduled;
    if (schedule) view->flush_scheduled = true;
  }
  if (schedule) flush(shell, view->label);
}

// Must run on the main thread, as it calls WebKit. Takes the whole outbox of one window and sends
// it; a window that is gone is skipped.
void flush(const std::shared_ptr<Shell>& shell, const std::string& label) {
  std::vector<Outgoing> batch;
  std::shared_ptr<View> view;
  {
    std::lock_guard lock(shell->mutex);
    auto it = shell->views.find(label);
    if (it == shell->views.end()) return;
    view = it->second;
    // Swapping empties the queue in one step, so senders wait only briefly, and messages arriving
    // from here on belong to a later flush.
    batch.swap(view->outbox);
    view->flush_scheduled = false;
  }
  // One call per run of messages for the same page, in the order sent. The
  // messages go as an argument of one unchanging function, not as script
  // text: the web process keeps every script's source it has run, which a
  // terminal flood made gigabytes. A byte message goes as [channel, null,
  // count], its bytes in one text beside the rest: as a JSON array the page
  // made a number of each byte, hundreds of megabytes of garbage in a flood.
  if (!own_page(view->webview)) return;
  // Messages taken for a window that shows a foreign page were dropped by the return above, not
  // put back.
  std::size_t i = 0;
  while (i < batch.size()) {
    // Starts a new run. Pages p, p, q make two calls: the inner loop moves the index to 2 for the
    // first and to 3 for the second.
    const std::string& page = batch[i].page;
    // With bytes 104, 105 on channel 7 and {"a":1} on channel 8, messages becomes
    // [[7,null,2],[8,{"a":1}]] and bytes becomes "hi". Other messages are JSON text already and
    // are put in without parsing.
    std::string messages = "[", bytes;
    for (const std::size_t first = i; i < batch.size() && batch[i].page == page; ++i) {
      if (i != first) messages += ',';
      const std::string channel = std::to_string(batch[i].channel);
      if (auto count = take_bytes(batch[i].message, bytes))
        messages += '[' + channel + ",null," + std::to_string(*count) + ']';
      else
        messages += '[' + channel + ',' + batch[i].message + ']';
    }
    messages += ']';
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&arguments, "{sv}", "page", g_variant_new_string(page.c_str()));
    g_variant_builder_add(&arguments, "{sv}", "messages", g_variant_new_string(messages.c_str()));
    g_variant_builder_add(&arguments, "{sv}", "bytes", g_variant_new_string(bytes.c_str()));
    // WebKit passes the dictionary's entries as variables of the same names, so page, messages and
    // bytes must match the keys above.
    static constexpr char kDeliver[] = "window.__JEQ__&&window.__JEQ__._deliver(page, JSON.parse(messages), bytes);";
    {
      std::lock_guard lock(shell->mutex);
      // Counted before the call starts, once per call, to match the countdown in its callback.
      ++view->delivering;
    }
    webkit_web_view_call_async_javascript_function(view->webview, kDeliver, -1, g_variant_builder_end(&arguments),
                                                   nullptr, nullptr, nullptr, delivered, new Delivery{shell, view});
  }
}

// A channel to one page of a window: messages queue on the window and reach
// the page in one script per run, on the main thread.
struct PageChannel final : Channel::State {
  // Weak, so a channel held by a worker does not keep the shell alive.
  std::weak_ptr<Shell> shell;
  std::string window;
  // The view's number when the channel was made. Once the two differ, sending fails and the
  // channel counts as closed.
  std::uint64_t generation = 0;
  std::string page;
  std::int64_t id = 0;

  // Can be called from any thread. False means the shell, the window or its generation is gone;
  // true means only that the message was queued.
  bool send(std::string json_text) override {
    auto owner = shell.lock();
    if (!owner) return false;
    bool schedule = false;
    {
      std::lock_guard lock(owner->mutex);
      auto it = owner->views.find(window);
      if (!owner->running || it == owner->views.end() || it->second->generation != generation) return false;
      View& view = *it->second;
      view.outbox.push_back({page, id, std::move(json_text)});
      // While the page still takes the last call, messages gather for the
      // next: a flood then goes in few large calls, not one per read.
      schedule = !view.flush_scheduled && view.delivering == 0;
      // Set in the same locked section as the test, so of several senders at once just one
      // schedules a flush.
      if (schedule) view.flush_scheduled = true;
    }
    // Passes the label, not the view: the flush looks the window up again and does nothing if it
    // has closed.
    if (schedule) on_main([owner, label = window] { flush(owner, label); });
    return true;
  }

  bool open() override {
    auto owner = shell.lock();
    if (!owner) return false;
    std::lock_guard lock(owner->mutex);
    auto it = owner->views.find(window);
    return owner->running && it != owner->views.end() && it->second->generation == generation;
  }

  bool paced() const override { return true; }
};

// ---- the URL opener ----

[[nodiscard]] std::expected<void, std::string> open_on_main(Shell& shell, const std::string& url) {
  GError* error = nullptr;
  GtkWindow* parent = nullptr;
  {
    std::lock_guard lock(shell.mutex);
    // Takes the first window in the table as parent; with none the parent stays null, which GTK
    // accepts.
    if (!shell.views.empty()) parent = GTK_WINDOW(shell.views.begin()->second->window);
  }
  if (!gtk_show_uri_on_window(parent, url.c_str(), GDK_CURRENT_TIME, &error))
    return std::unexpected(take_error(error, "cannot open the address"));
  return {};
}

// The windows, as the application handle sees them.
class Windows final : public Host {
 public:
  explicit Windows(std::shared_ptr<Shell> shell) : shell_(std::move(shell)) {}

  // False once the shell has stopped running. True means the event was queued, even if no window
  // turns out to listen for it.
  bool emit(const std::string& event, const Json& payload) override {
    {
      std::lock_guard lock(shell_->mutex);
      if (!shell_->running) return false;
    }
    on_main([shell = shell_, event, payload] { deliver_event(*shell, event, payload, nullptr); });
    return true;
  }

  std::expected<Channel, std::string> channel(const std::string& window, const Json& handle) override {
    // Both stay null unless the handle is an object with an integer __jeq_channel and a string
    // page, and then one check refuses all other shapes.
    const Json* id = nullptr;
    const Json* page = nullptr;
    if (handle.is_object()) {
      if (auto it = handle.find("__jeq_channel"); it != handle.end() && it->is_number_integer()) id = &*it;
      if (auto it = handle.find("page"); it != handle.end() && it->is_string()) page = &*it;
    }
    if (id == nullptr || page == nullptr)
      return std::unexpected("invalid value: " + handle.dump(-1, ' ', false, Json::error_handler_t::replace) +
                             ", expected a channel");
    std::lock_guard lock(shell_->mutex);
    auto it = shell_->views.find(window);
    if (it == shell_->views.end()) return std::unexpected("window " + window + " is gone");
    auto state = std::make_shared<PageChannel>();
    state->shell = shell_;
    state->window = window;
    // Ties the channel to the generation the window has now; it is read under the same lock that
    // found the window.
    state->generation = it->second->generation;
    state->page = page->get<std::string>();
    state->id = id->get<std::int64_t>();
    return Channel(std::move(state));
  }

  std::expected<void, std::string> open_url(const std::string& url) override {
    // On the main thread the opener must run directly: waiting below for queued work would block
    // the very loop that has to run it.
    if (on_main_thread()) return open_on_main(*shell_, url);
    {
      std::lock_guard lock(shell_->mutex);
      if (!shell_->running) return std::unexpected(std::string("the application has ended"));
    }
    // Shared by the caller and the queued work, because after a timeout the caller leaves while
    // the work may still run and set its result.
    auto done = std::make_shared<std::promise<std::expected<void, std::string>>>();
    auto result = done->get_future();
    on_main([shell = shell_, url, done] { done->set_value(open_on_main(*shell, url)); });
    // A loop that ends meanwhile never runs the opener; the caller must not hang.
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
      return std::unexpected(std::string("the desktop did not open the address in time"));
    return result.get();
  }

  void exit(int code) override {
    on_main([shell = shell_, code] {
      shell->exit_code = code;
      // Destroying a window runs its handlers at once, so the widgets are collected under the lock
      // and destroyed after it is released, not while walking the table.
      std::vector<GtkWidget*> windows;
      {
        std::lock_guard lock(shell->mutex);
        for (auto& [label, view] : shell->views) windows.push_back(view->window);
      }
      // No window is left to close, so the loop is ended directly.
      if (windows.empty()) {
        gtk_main_quit();
        return;
      }
      for (GtkWidget* w : windows) gtk_widget_destroy(w);
    });
  }

  // For tests and diagnostics from native code (pages cannot reach these).
  void run_script(const std::string& window, const std::string& body,
                  std::function<void(std::expected<Json, std::string>)> done) override {
    on_main([shell = shell_, window, body, done = std::move(done)]() mutable {
      auto view = shell->view(window);
      if (!view) return done(std::unexpected("no window " + window));
      using Done = std::function<void(std::expected<Json, std::string>)>;
      webkit_web_view_call_async_javascript_function(
          view->webview, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
          [](GObject* source, GAsyncResult* result, gpointer data) {
            // The C callback can capture nothing, so the completion function travels as a heap
            // pointer; this frees it on each return.
            std::unique_ptr<Done> done(static_cast<Done*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (value == nullptr) return (*done)(std::unexpected(take_error(error, "script failed")));
            // An undefined result has no JSON form and is answered as null. Parsing below is told
            // not to throw, since an exception must not pass through the C library that calls
            // this.
            char* text = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
            Json parsed = text != nullptr ? Json::parse(text, nullptr, false) : Json();
            g_free(text);
            g_object_unref(value);
            (*done)(parsed);
          },
          new Done(std::move(done)));
    });
  }

  void reload(const std::string& window) override {
    on_main([shell = shell_, window] {
      if (auto view = shell->view(window)) webkit_web_view_reload(view->webview);
    });
  }

  void snapshot(const std::string& window, std::function<void(std::expected<Image, std::string>)> done) override {
    on_main([shell = shell_, window, done = std::move(done)]() mutable {
      auto view = shell->view(window);
      if (!view) return done(std::unexpected("no window " + window));
      using Done = std::function<void(std::expected<Image, std::string>)>;
      webkit_web_view_get_snapshot(
          view->webview, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
          [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Done> done(static_cast<Done*>(data));
            GError* error = nullptr;
            cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (surface == nullptr) return (*done)(std::unexpected(take_error(error, "no snapshot")));
            // Finishes pending drawing, which Cairo requires before the pixel memory is read
            // directly.
            cairo_surface_flush(surface);
            Image image{cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface), {}};
            const int stride = cairo_image_surface_get_stride(surface);
            const unsigned char* pixels = cairo_image_surface_get_data(surface);
            // Widened before multiplying, so the size is not computed in int.
            image.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
            for (int y = 0; y < image.height; ++y) {
              for (int x = 0; x < image.width; ++x) {
                std::uint32_t px;
                // Copied out rather than read through a cast pointer, which keeps clear of
                // alignment and aliasing rules. Source rows are a stride apart and may have
                // padding; the output rows are packed.
                std::memcpy(&px, pixels + y * stride + x * 4, 4);  // native-endian ARGB
                std::uint8_t* out = &image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
                // The shifts work on the value, not on its bytes, so they hold for either byte
                // order: 0xFF112233 gives 11, 22, 33, FF.
                out[0] = static_cast<std::uint8_t>(px >> 16);
                out[1] = static_cast<std::uint8_t>(px >> 8);
                out[2] = static_cast<std::uint8_t>(px);
                out[3] = static_cast<std::uint8_t>(px >> 24);
              }
            }
            // The pixel pointer leads into the surface, so it is released only after the last
            // pixel is copied.
            cairo_surface_destroy(surface);
            (*done)(std::move(image));
          },
          new Done(std::move(done)));
    });
  }

 private:
  std::shared_ptr<Shell> shell_;
};

}  // namespace

// Each call makes a new host object, all sharing the one shell, which self refers to.
App Shell::app() { return App(std::make_shared<Windows>(self.lock())); }

}  // namespace app_shell
