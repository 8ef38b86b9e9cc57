#pragma once
// The optional account: one shared state for the life of the process, the
// browser sign-in with its loopback callback, the session restore and the
// sign-out, and the conversation with the account service.
//
// Locks: the flow lock (asynchronous, one holder) is always taken before the
// account lock, never under it; the account lock guards `Inner` for short
// sections only, never across a network, browser or keychain wait. A
// cancel raises the generation under the account lock; every write of a
// sign-in's results checks it under the same lock.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/account/reply.hpp"
#include "app/account/vault.hpp"
#include "app/account/view.hpp"
#include "app/loopback/loopback.hpp"

namespace app_lib::account {

template <typename T>
using Result = std::expected<T, std::string>;

inline constexpr std::string_view kIdentityBase = loopback::kIdentityOrigin;
inline constexpr std::string_view kWebBase = "https://app.jeq.dev";
inline constexpr std::chrono::seconds kSignInLimit{180};

inline const std::string kCancelled = "Sign-in cancelled.";
inline const std::string kCannotReach = "Cannot reach jeq. Check your connection and retry.";
inline const std::string kUnreadable = "jeq returned an unreadable response. Please retry.";
inline const std::string kInvalidSession = "jeq returned an invalid session. Please retry.";

// Opens an address in the default browser; true when it did.
using Opener = std::function<bool(std::string_view address)>;

// What the product fixes and tests or the driver may set.
struct Options {
  std::string identity_base = std::string(kIdentityBase);
  std::string web_base = std::string(kWebBase);
  Opener opener;  // none: the caller's (the shell's URL opener)
  std::chrono::seconds sign_in_limit = kSignInLimit;
  std::shared_ptr<Vault> vault;  // none: the Keychain
  std::string ca_bundle;         // none: the system's trust store
};

struct Response {
  long status = 0;
  Secret body;
};

struct Request {
  bool post = false;
  std::string url;
  const Secret* bearer = nullptr;     // the session token, sent as "Authorization: Bearer"
  const Secret* json_body = nullptr;  // sent with Content-Type application/json
};

// A running sign-in's handles.
struct Pending {
  std::optional<Secret> browser_url;
  loopback::CloseListener close;
  std::function<void()> abort;
};

struct Inner {
  View view;
  std::optional<std::string> owner_window;
  std::optional<Pending> pending;
  bool restored = false;
};

class AccountState;
using Shared = std::shared_ptr<AccountState>;

class AccountState : public std::enable_shared_from_this<AccountState> {
 public:
  // `new`: "Could not initialize account networking." when the HTTP client
  // cannot be built.
  [[nodiscard]] static Result<Shared> make(Options options = {});
  ~AccountState();
  AccountState(const AccountState&) = delete;
  AccountState& operator=(const AccountState&) = delete;

  // Once; a second call stops the process.
  void notify_with(std::function<void()> notifier);

  View view() const;
  View error(std::string text);
  View replace(View view);
  // Ends the running flow when it belongs to the window (none: any window).
  void cancel(const std::string* window);

  struct Subscription {
    std::uint64_t seen;
  };
  Subscription subscribe() const;
  std::uint64_t generation() const;

  // Races the operation against the next change of the generation after
  // the subscription; the cancellation wins ties.
  template <typename T>
  asio::awaitable<Result<T>> cancellable(Subscription subscription, asio::awaitable<Result<T>> operation);

  // The account service.
  asio::awaitable<Result<Response>> send(Request request);
  asio::awaitable<Result<Secret>> complete_flow(Secret code, Secret verifier, bool& answered);
  asio::awaitable<Result<Me>> me(const Secret& token);
  asio::awaitable<Result<View>> identify(const Secret& token);
  asio::awaitable<Result<void>> revoke(const Secret& token);

  // The commands' bodies.
  asio::awaitable<View> start(std::string window, Opener opener);
  asio::awaitable<View> restore(bool refresh);
  asio::awaitable<View> signout();
  Result<void> open_browser(const std::string& window, const Opener& opener);

  const Options& options() const { return options_; }
  asio::any_io_executor executor() { return asio::make_strand(pool_); }
  Vault& vault() const { return *vault_; }

  // The flow lock's holder releases it on destruction.
  class FlowGuard {
   public:
    explicit FlowGuard(AccountState* owner) : owner_(owner) {}
    FlowGuard(FlowGuard&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
    ~FlowGuard();

   private:
    AccountState* owner_;
  };
  asio::awaitable<FlowGuard> lock_flow();

 private:
  explicit AccountState(Options options);
  asio::awaitable<void> sign_in(loopback::Flow flow, std::uint64_t g, std::chrono::seconds limit);
  std::function<void()> start_with_timeout(loopback::Flow flow, std::uint64_t g, std::chrono::seconds limit);
  asio::awaitable<void> changed_since(std::uint64_t seen);
  // Answers the browser: redirect (ok or not) or, without a value, offline.
  asio::awaitable<void> answer_browser(loopback::Completion completion, std::optional<bool> ok);
  void notify();

  struct Waiter;
  Options options_;
  std::shared_ptr<Vault> vault_;
  asio::thread_pool pool_{4};

  mutable std::mutex generation_mutex_;
  std::uint64_t generation_ = 0;
  std::vector<std::weak_ptr<Waiter>> waiters_;

  mutable std::mutex mutex_;
  Inner inner_;
  asio::experimental::concurrent_channel<void(asio::error_code, bool)> flow_lock_{pool_, 1};

  std::mutex notifier_mutex_;
  std::function<void()> notifier_;
  bool notifier_set_ = false;
};

// The commands. Each answers a view; opening the browser answers nothing
// or its error text.
View account_poll(AccountState& state);
View account_cancel(AccountState& state, const std::string& window);
Result<void> account_open_browser(AccountState& state, const std::string& window, const Opener& fallback);
View account_state(AccountState& state, bool refresh);
View account_start(AccountState& state, const std::string& window, const Opener& fallback);
View account_signout(AccountState& state);

// An opener that runs a program and writes the address to its standard
// input as one line; opened when it exits 0.
Opener program_opener(std::string program);

}  // namespace app_lib::account

#include "app/account/cancellable.ipp"
