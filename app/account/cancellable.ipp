// The race of AccountState::cancellable (included by account.hpp).
#include <asio/experimental/awaitable_operators.hpp>

namespace app_lib::account {

template <typename T>
asio::awaitable<Result<T>> AccountState::cancellable(Subscription subscription, asio::awaitable<Result<T>> operation) {
  using namespace asio::experimental::awaitable_operators;
  if (generation() != subscription.seen) co_return std::unexpected(kCancelled);
  auto racing = changed_since(subscription.seen) || std::move(operation);
  auto raced = co_await std::move(racing);
  // Both may have become ready at once: the cancellation wins.
  if (raced.index() == 0 || generation() != subscription.seen) co_return std::unexpected(kCancelled);
  co_return std::move(std::get<1>(raced));
}

}  // namespace app_lib::account
