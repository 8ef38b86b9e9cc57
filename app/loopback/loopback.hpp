#pragma once
// The browser's way back into the application during sign-in: a one-time
// TCP listener on 127.0.0.1 at a port of 49152 or higher, the secrets of one
// attempt (verifier and state, the challenge derived from the verifier), the
// strict check of the one callback request head, and the small result page
// the browser gets back.
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/loopback/secret.hpp"

namespace app_lib::loopback {

template <typename T>
using Result = std::expected<T, std::string>;

// The product's identity service origin: the sign-in page and the result
// pages live there.
inline constexpr std::string_view kIdentityOrigin = "https://jeq.dev";

// 32 bytes of the system's random source as unpadded URL-safe Base64.
[[nodiscard]] Result<Secret> random();
// Unpadded URL-safe Base64 (RFC 4648) of the bytes.
std::string base64url(std::string_view bytes);
// The S256 challenge of a verifier (RFC 7636).
std::string challenge(std::string_view verifier);

// The socket slot that both the flow and the cancelling side can close.
struct Slot {
  std::mutex mutex;
  std::optional<asio::ip::tcp::acceptor> acceptor;
  void close();
};

class CloseListener {
 public:
  explicit CloseListener(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
  // Closes the listening socket if it is still open; any thread, any number of times.
  void close() const { slot_->close(); }

 private:
  std::shared_ptr<Slot> slot_;
};

class Listener {
 public:
  Listener() = default;
  explicit Listener(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
  Listener(Listener&&) noexcept = default;
  Listener& operator=(Listener&& other) noexcept {
    if (this != &other) {
      if (slot_) slot_->close();
      slot_ = std::move(other.slot_);
    }
    return *this;
  }
  ~Listener() {
    if (slot_) slot_->close();
  }
  CloseListener close_handle() const { return CloseListener(slot_); }
  const std::shared_ptr<Slot>& slot() const { return slot_; }

 private:
  std::shared_ptr<Slot> slot_;
};

// The still unanswered browser connection of a callback that passed.
class Completion {
 public:
  Completion() = default;  // answers nothing
  explicit Completion(asio::ip::tcp::socket stream) : stream_(std::move(stream)) {}
  // "302 Found" to {origin}/auth/desktop/done (ok) or /failed, with the page.
  asio::awaitable<void> respond(bool ok, std::string origin) &&;
  // "400 Bad Request" with the failure page, no redirect.
  asio::awaitable<void> offline() &&;

 private:
  asio::awaitable<void> write(std::optional<bool> redirect_ok, std::string origin);
  std::optional<asio::ip::tcp::socket> stream_;
};

struct Callback {
  Secret code;
  Secret verifier;
  Completion completion;
};

class Flow {
 public:
  Flow() = default;  // an empty attempt: no listener, no secrets
  // Binds 127.0.0.1 at a port the system picks, again while it is below
  // 49152 (at most 64 attempts), then draws verifier and state.
  [[nodiscard]] static asio::awaitable<Result<Flow>> bind();
  [[nodiscard]] static Result<Flow> bind_now(const asio::any_io_executor& executor);

  // {origin}/auth/desktop?port=..&state=..&challenge=..
  Secret browser_uri(std::string_view origin) const;
  CloseListener close_handle() const { return listener_.close_handle(); }
  std::uint16_t port() const { return port_; }
  std::string_view state() const { return state_.view(); }
  std::string_view verifier() const { return verifier_.view(); }

  // Waits for the one request head that carries data and checks it. A
  // failed check answers the browser with the failure redirect itself.
  [[nodiscard]] static asio::awaitable<Result<Callback>> callback(Flow flow, std::string origin);

 private:
  Flow(Secret verifier, Secret state, Listener listener, std::uint16_t port)
      : verifier_(std::move(verifier)), state_(std::move(state)), listener_(std::move(listener)), port_(port) {}
  Secret verifier_;
  Secret state_;
  Listener listener_;
  std::uint16_t port_ = 0;
};

// Nothing when the address is the sign-in page of the origin, else
// "Invalid jeq sign-in destination. Please update the app.".
[[nodiscard]] Result<void> validate_browser_uri(std::string_view address, std::string_view origin);

// The code of a callback request head, or why it is refused.
[[nodiscard]] Result<Secret> validate(std::string_view head, const asio::ip::tcp::endpoint& peer, std::uint16_t port,
                                      std::string_view state);

// The whole response a Completion writes.
std::string response(std::optional<bool> redirect_ok, std::string_view origin);
// The result page: success or failure.
std::string page(bool success);

}  // namespace app_lib::loopback
