/*
 * Runs the account's commands as coroutines on a small thread pool and keeps one view that callers
 * poll. A sign-in begins in start(), which binds a loopback listener, leaves sign_in() waiting for
 * the browser's callback and opens the address; sign_in() then trades the code for a token, saves
 * it and looks up the account. Restore, sign-out and the result-writing part of a sign-in take
 * turns through the flow lock, while the view, the owning window and the pending handles sit
 * behind a mutex. A flow remembers the generation it began with, and cancel() raises that number
 * so that late results are dropped.
 */
#include "app/account/account.hpp"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace app_lib::account {
namespace {

using namespace asio::experimental::awaitable_operators;
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);

const std::string kTimedOut = "Sign-in timed out waiting for your browser. Please try again.";
const std::string kRefused = "Browser sign-in was refused. Please start again.";
const std::string kOpenerStart = "Could not open the browser. Please try signing in again.";
const std::string kOpenerRetry = "Could not open the browser. Please retry.";
const std::string kNotRevoked = " The approved session could not be revoked; revoke it in your jeq account settings.";

// Runs a body on its own strand of the account's pool and waits for it.
template <typename T>
T wait_for(AccountState& state, asio::awaitable<T> body) {
  return asio::co_spawn(state.executor(), std::move(body), asio::use_future).get();
}

}  // namespace

// The timer is set to the end of time, so its wait ends through a cancel, which makes it a wake-up
// signal.
struct AccountState::Waiter {
  explicit Waiter(const asio::any_io_executor& ex) : timer(ex, asio::steady_timer::time_point::max()) {}
  asio::steady_timer timer;
};

AccountState::AccountState(Options options) : options_(std::move(options)) {
  vault_ = options_.vault ? options_.vault : std::make_shared<Keychain>();
}

AccountState::~AccountState() {
  // Waiting lockers are failed first, then the pool is stopped and joined, so no handler runs on a
  // pool thread while the members are torn down.
  flow_lock_.close();
  pool_.stop();
  pool_.join();
}

void AccountState::notify_with(std::function<void()> notifier) {
  std::lock_guard lock(notifier_mutex_);
  if (notifier_set_) {
    std::fprintf(stderr, "account notifier already installed\n");
    std::abort();
  }
  notifier_set_ = true;
  notifier_ = std::move(notifier);
}

void AccountState::notify() {
  std::function<void()> notifier;
  {
    std::lock_guard lock(notifier_mutex_);
    notifier = notifier_;
  }
  if (notifier) notifier();
}

View AccountState::view() const {
  std::lock_guard lock(mutex_);
  return inner_.view;
}

View AccountState::error(std::string text) {
  std::lock_guard lock(mutex_);
  inner_.view.error = std::move(text);
  return inner_.view;
}

// Also gives up the window's ownership, which lets the next start() proceed. It neither raises the
// generation nor aborts the task, because sign_in() itself calls it to finish.
View AccountState::replace(View view) {
  std::lock_guard lock(mutex_);
  inner_.pending.reset();
  inner_.owner_window.reset();
  inner_.view = view;
  return view;
}

std::uint64_t AccountState::generation() const {
  // This mutex may be taken while the account mutex is held, as cancel() and start() do; taking
  // them the other way round could deadlock.
  std::lock_guard lock(generation_mutex_);
  return generation_;
}

AccountState::Subscription AccountState::subscribe() const { return {generation()}; }

// Works without the flow lock, since a running sign-in may hold that for a whole network exchange.
// When no window owns a flow, or another one does, nothing changes, so a late cancel leaves a
// signed-in view alone.
void AccountState::cancel(const std::string* window) {
  std::optional<Pending> pending;
  {
    std::lock_guard lock(mutex_);
    if (!inner_.owner_window || (window != nullptr && *window != *inner_.owner_window)) return;
    {
      std::lock_guard g(generation_mutex_);
      ++generation_;
      // A timer is not thread-safe, so the cancel is posted to the executor its coroutine runs on;
      // the captured pointer keeps the waiter alive until then.
      for (auto& weak : waiters_)
        if (auto w = weak.lock()) asio::post(w->timer.get_executor(), [w] { w->timer.cancel(); });
      waiters_.clear();
    }
    // A moved-from optional still holds a value, hence the reset. The local is declared outside
    // the lock's scope, so the handles are destroyed after the mutex is free.
    pending = std::move(inner_.pending);
    inner_.pending.reset();
    if (pending) {
      pending->close.close();
      pending->abort();
    }
    inner_.owner_window.reset();
    inner_.view = View::blank(Status::signed_out);
  }
}

asio::awaitable<void> AccountState::changed_since(std::uint64_t seen) {
  const auto ex = co_await asio::this_coro::executor;
  auto waiter = std::make_shared<Waiter>(ex);
  {
    // Comparing and registering under one lock leaves no gap in which a cancel could raise the
    // number and miss this waiter. With seen at 4 and the generation already at 5 it returns at
    // once.
    std::lock_guard lock(generation_mutex_);
    if (generation_ != seen) co_return;
    std::erase_if(waiters_, [](const auto& w) { return w.expired(); });
    waiters_.push_back(waiter);
  }
  for (;;) {
    co_await waiter->timer.async_wait(kTuple);
    if (generation() != seen) co_return;
    // Woken without a change: the race is over and drops this side.
    throw std::system_error(asio::error::operation_aborted);
  }
}

AccountState::FlowGuard::~FlowGuard() {
  // Taking the single message out of the channel makes room for the next sender; a moved-from
  // guard releases nothing.
  if (owner_ != nullptr) owner_->flow_lock_.try_receive([](asio::error_code, bool) {});
}

asio::awaitable<AccountState::FlowGuard> AccountState::lock_flow() {
  // The channel holds one message, so a second send waits until the holder's guard has taken the
  // first one out.
  co_await flow_lock_.async_send(asio::error_code{}, true, asio::use_awaitable);
  co_return FlowGuard(this);
}

// ---- the browser sign-in ----

std::function<void()> AccountState::start_with_timeout(loopback::Flow flow, std::uint64_t g,
                                                       std::chrono::seconds limit) {
  // The task and the later emit share this strand, because a cancellation signal must not be used
  // from two threads at once.
  auto strand = executor();
  auto signal = std::make_shared<asio::cancellation_signal>();
  // The completion handler keeps the signal alive as long as the task runs.
  auto task = sign_in(std::move(flow), g, limit);
  asio::co_spawn(strand, std::move(task),
                 asio::bind_cancellation_slot(signal->slot(), [signal](const std::exception_ptr&) {}));
  // Aborting stops the task at its next suspension; dropping this does not.
  return [strand, signal] {
    asio::post(strand, [signal] { signal->emit(asio::cancellation_type::terminal); });
  };
}

// Answers once the browser has been asked to open, not when the sign-in is done. It holds the flow
// lock to its end, so a callback that arrives while the opener still runs waits in sign_in().
asio::awaitable<View> AccountState::start(std::string window, Opener opener) {
  auto self = shared_from_this();
  auto guard = co_await lock_flow();
  const Subscription subscription = subscribe();
  const std::uint64_t g = subscription.seen;
  {
    std::lock_guard lock(mutex_);
    const Status s = inner_.view.status;
    // A second start, from this window or another, gets the running flow's view back. An
    // unavailable account has to be settled by a restore or a sign-out first.
    if (inner_.owner_window || s == Status::signed_in || s == Status::unavailable) co_return inner_.view;
    inner_.owner_window = window;
  }
  auto binding = cancellable(subscription, loopback::Flow::bind());
  auto bound = co_await std::move(binding);
  Secret address;
  {
    std::lock_guard lock(mutex_);
    // A cancel during the bind has already reset the view, so nothing is written over it.
    if (generation() != g) co_return inner_.view;
    if (!bound) {
      inner_.owner_window.reset();
      inner_.view = View::blank(Status::signed_out, bound.error());
      co_return inner_.view;
    }
    address = bound->browser_uri(options_.identity_base);
    inner_.view = View::blank(Status::pending);
    inner_.view.awaiting_browser = true;
    auto close = bound->close_handle();
    auto abort = start_with_timeout(std::move(*bound), g, options_.sign_in_limit);
    // Keeps a second copy of the address for open_browser(), because the local one is wiped below.
    inner_.pending = Pending{Secret(address.view()), std::move(close), std::move(abort)};
  }
  std::optional<std::string> failed;
  if (auto checked = loopback::validate_browser_uri(address.view(), options_.identity_base); !checked)
    failed = checked.error();
  else if (!opener || !opener(address.view()))
    failed = kOpenerStart;
  address.wipe();
  if (!failed) co_return view();
  if (generation() != g) co_return view();
  // cancel() blanks the view, so the error text has to be set after it.
  cancel(&window);
  co_return error(*failed);
}

asio::awaitable<void> AccountState::sign_in(loopback::Flow flow, std::uint64_t g, std::chrono::seconds limit) {
  auto self = shared_from_this();
  const auto ex = co_await asio::this_coro::executor;
  asio::steady_timer deadline(ex);
  using Clock = asio::steady_timer::clock_type;
  const auto room = std::chrono::duration_cast<Clock::duration>(Clock::time_point::max() - Clock::now());
  if (limit < room)
    deadline.expires_after(limit);
  else
    deadline.expires_at(Clock::time_point::max());
  // Index 0 means the callback ended first, index 1 the deadline; the loser is cancelled.
  auto waiting = loopback::Flow::callback(std::move(flow), options_.identity_base) || deadline.async_wait(kTuple);
  auto waited = co_await std::move(waiting);
  // A cancel closes the listener before its abort arrives, so the wait may
  // end on the close: a flow cancelled before the browser came back ends
  // here, as an aborted one would, and tells the page nothing.
  const bool called_back = waited.index() == 0 && std::get<0>(waited).has_value();
  if (!called_back && generation() != g) co_return;

  {
    auto guard = co_await lock_flow();
    const Subscription subscription = subscribe();
    if (subscription.seen == g) {
      if (waited.index() == 1) {
        replace(View::blank(Status::expired, kTimedOut));
      } else if (auto& called = std::get<0>(waited); !called) {
        replace(View::blank(Status::signed_out, kRefused));
      } else {
        {
          std::lock_guard lock(mutex_);
          if (inner_.pending) inner_.pending->browser_url.reset();
          inner_.view.awaiting_browser = false;
        }
        bool answered = false;
        // answered tells whether the service gave a verdict on the code: a 400 sets it, a 502 or a
        // failed connection does not.
        auto exchange = complete_flow(std::move(called->code), std::move(called->verifier), answered);
        auto racing = cancellable(subscription, std::move(exchange));
        auto token = co_await std::move(racing);
        loopback::Completion completion = std::move(called->completion);
        bool ours = false;
        {
          std::lock_guard lock(mutex_);
          // This is the last point at which a cancel counts. Once the owner is cleared under the
          // lock, cancel() finds no flow and can no longer cut off the save below.
          if (generation() == g) {
            ours = true;
            inner_.pending.reset();
            inner_.owner_window.reset();
            inner_.view = token ? View::blank(Status::pending) : View::blank(Status::signed_out, token.error());
          }
        }
        if (ours && !token) {
          co_await answer_browser(std::move(completion), answered ? std::optional<bool>(false) : std::nullopt);
        } else if (ours) {
          // The save runs outside the account lock: a keychain that prompts
          // or hangs holds up no poll, cancel or page load.
          auto saved = vault_->save(token->view());
          if (saved) {
            co_await answer_browser(std::move(completion), true);
            auto identified = co_await identify(*token);
            // The token stays in the vault, so a later restore can try the lookup again.
            if (!identified) replace(View::blank(Status::unavailable, identified.error()));
          } else {
            co_await answer_browser(std::move(completion), false);
            // A token that was not saved is out of reach for a later sign-out, so it is revoked
            // now.
            auto revoked = co_await revoke(*token);
            replace(View::blank(Status::signed_out, revoked ? saved.error() : saved.error() + kNotRevoked));
          }
        }
      }
    }
  }
  // Called after the flow lock is released, so a command the notifier sets off need not wait for
  // this flow.
  notify();
}

asio::awaitable<void> AccountState::answer_browser(loopback::Completion completion, std::optional<bool> ok) {
  std::string origin = options_.identity_base;
  if (ok) {
    auto writing = std::move(completion).respond(*ok, std::move(origin));
    co_await std::move(writing);
  } else {
    auto writing = std::move(completion).offline();
    co_await std::move(writing);
  }
}

Result<void> AccountState::open_browser(const std::string& window, const Opener& opener) {
  Secret address;
  {
    std::lock_guard lock(mutex_);
    if (!inner_.owner_window || *inner_.owner_window != window) return std::unexpected(std::string("Start sign-in first."));
    if (!inner_.pending || !inner_.pending->browser_url)
      return std::unexpected(std::string("Sign-in is already returning to the app."));
    address = Secret(inner_.pending->browser_url->view());
  }
  if (auto checked = loopback::validate_browser_uri(address.view(), options_.identity_base); !checked) return checked;
  if (!opener || !opener(address.view())) return std::unexpected(kOpenerRetry);
  return {};
}

// ---- restore and sign-out ----

asio::awaitable<View> AccountState::restore(bool refresh) {
  auto self = shared_from_this();
  auto guard = co_await lock_flow();
  {
    std::lock_guard lock(mutex_);
    if (inner_.owner_window || (inner_.restored && !refresh)) co_return inner_.view;
    // Set before the keychain is read, so a failed restore is not repeated until the caller asks
    // for a refresh.
    inner_.restored = true;
  }
  std::string failure;
  auto stored = vault_->read();
  if (stored && !*stored) co_return replace(View::blank(Status::signed_out));
  if (stored) {
    Secret token = std::move(**stored);
    auto identified = co_await identify(token);
    token.wipe();
    if (identified) co_return *identified;
    failure = identified.error();
  } else {
    failure = stored.error();
  }
  // A failed refresh keeps the signed-in view and adds the error: an HTTP 500 leaves identity and
  // repositories in place. Any other status becomes unavailable.
  if (view().status == Status::signed_in) co_return error(failure);
  co_return replace(View::blank(Status::unavailable, failure));
}

asio::awaitable<View> AccountState::signout() {
  auto self = shared_from_this();
  // Done before waiting for the flow lock, so a sign-in in the middle of an exchange gives the
  // lock up early.
  cancel(nullptr);
  auto guard = co_await lock_flow();
  std::string failure;
  auto stored = vault_->read();
  if (!stored) {
    failure = stored.error();
  } else {
    if (*stored) {
      Secret token = std::move(**stored);
      auto revoked = co_await revoke(token);
      token.wipe();
      if (!revoked) failure = revoked.error();
    }
    // The keychain entry is removed when the revoke succeeded or there was no token. After a
    // failed revoke the token stays, so the sign-out can be repeated.
    if (failure.empty()) {
      auto cleared = vault_->clear();
      if (cleared) co_return replace(View::blank(Status::signed_out));
      failure = cleared.error();
    }
  }
  co_return error("Sign-out did not finish. " + failure);
}

// ---- the commands ----

View account_poll(AccountState& state) { return state.view(); }

View account_cancel(AccountState& state, const std::string& window) {
  state.cancel(&window);
  return state.view();
}

Result<void> account_open_browser(AccountState& state, const std::string& window, const Opener& fallback) {
  return state.open_browser(window, state.options().opener ? state.options().opener : fallback);
}

View account_state(AccountState& state, bool refresh) { return wait_for(state, state.restore(refresh)); }

View account_start(AccountState& state, const std::string& window, const Opener& fallback) {
  return wait_for(state, state.start(window, state.options().opener ? state.options().opener : fallback));
}

View account_signout(AccountState& state) { return wait_for(state, state.signout()); }

}  // namespace app_lib::account
