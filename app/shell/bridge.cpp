/*
 * Carries answers, messages and events between the application and its pages without touching any
 * GTK code. Reply and Channel are thin handles over shared state: a Reply passes on its first
 * answer and no later one, and a Channel sends until its sink first returns false. App checks
 * event names and addresses itself and leaves the remaining work to its Host.
 */
#include "bridge.hpp"

#include <glib.h>

#include <atomic>
#include <cctype>

namespace app_shell {

// ---- replies ----

struct Reply::State {
  std::function<void(bool, std::string)> deliver;
  std::atomic<bool> answered{false};

  explicit State(std::function<void(bool, std::string)> d) : deliver(std::move(d)) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  bool answer(bool ok, const Json& value) {
    // The exchange lets exactly one caller through, even when two threads answer together; the
    // others get false and deliver nothing.
    if (answered.exchange(true)) return false;
    // Invalid UTF-8 becomes U+FFFD here; the library's default handler would throw instead.
    deliver(ok, value.dump(-1, ' ', false, Json::error_handler_t::replace));
    return true;
  }

  // Runs when the last copy of the Reply goes, so a command that forgets to answer still settles
  // the page's promise. After a real answer it does nothing.
  ~State() { answer(false, "the command ended without an answer"); }
};

Reply Reply::to(std::function<void(bool ok, std::string json_text)> deliver) {
  return Reply(std::make_shared<State>(std::move(deliver)));
}

void Reply::resolve(const Json& value) const { state_->answer(true, value); }
void Reply::reject(const Json& error) const { state_->answer(false, error); }
bool Reply::answered() const { return state_->answered.load(); }

// ---- channels ----

namespace {

struct Sink final : Channel::State {
  std::function<bool(const std::string&)> sink;
  std::atomic<bool> sink_open{true};

  explicit Sink(std::function<bool(const std::string&)> s) : sink(std::move(s)) {}

  bool send(std::string json_text) override {
    if (!sink_open.load()) return false;
    // One false from the sink closes the channel for good, as nothing sets the flag back.
    if (!sink(json_text)) sink_open.store(false);
    return sink_open.load();
  }
  bool open() override { return sink_open.load(); }
};

}  // namespace

Channel Channel::to(std::function<bool(const std::string& json_text)> send) {
  return Channel(std::make_shared<Sink>(std::move(send)));
}

bool Channel::send(std::string json_text) const {
  // Only well-formed JSON goes into the page's script.
  auto checked = app_lib::text::JsonText::checked(std::move(json_text));
  // Malformed text returns false but leaves the channel open, so callers must ask open() to tell
  // the two cases apart.
  return checked && send(std::move(*checked));
}

bool Channel::send(app_lib::text::JsonText message) const { return state_->send(std::move(message).str()); }

bool Channel::open() const { return state_->open(); }

bool Channel::paced() const { return state_->paced(); }

// ---- the application handle ----

bool valid_event_name(const std::string& name) {
  if (name.empty()) return false;
  // The unsigned type matters: std::isalnum is undefined for negative values, which bytes above
  // 127 can give as plain char.
  for (unsigned char c : name)
    if (!(std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
  return true;
}

bool App::emit(const std::string& event, const Json& payload) const {
  if (!valid_event_name(event)) return false;
  return host_->emit(event, payload);
}

std::expected<Channel, std::string> App::channel(const std::string& window, const Json& handle) const {
  return host_->channel(window, handle);
}

std::expected<void, std::string> App::open_url(const std::string& url) const {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return std::unexpected("not an address: " + url);
  // Copied, because the next line frees the string inside uri.
  const std::string scheme = g_uri_get_scheme(uri);
  g_uri_unref(uri);
  if (scheme != "http" && scheme != "https" && scheme != "mailto" && scheme != "tel")
    return std::unexpected("refusing to open " + scheme + ": addresses");
  return host_->open_url(url);
}

void App::exit(int code) const { host_->exit(code); }

void App::run_script(const std::string& window, const std::string& body,
                     std::function<void(std::expected<Json, std::string>)> done) const {
  host_->run_script(window, body, std::move(done));
}

void App::reload(const std::string& window) const { host_->reload(window); }

void App::snapshot(const std::string& window, std::function<void(std::expected<Image, std::string>)> done) const {
  host_->snapshot(window, std::move(done));
}

// Calls done before it returns, so a caller must not hold a lock that done also takes.
void Host::run_script(const std::string& window, const std::string&,
                      std::function<void(std::expected<Json, std::string>)> done) {
  done(std::unexpected("no window " + window));
}

void Host::reload(const std::string&) {}

void Host::snapshot(const std::string& window, std::function<void(std::expected<Image, std::string>)> done) {
  done(std::unexpected("no window " + window));
}

std::array<std::uint8_t, 3> Image::at(int x, int y) const {
  // Four bytes a pixel, rows from the top without padding: with width 10, pixel (3, 2) starts at
  // (2 * 10 + 3) * 4 = 92. Coordinates are not checked, so the caller keeps them inside the image.
  const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
  return {rgba[i], rgba[i + 1], rgba[i + 2]};
}

}  // namespace app_shell
