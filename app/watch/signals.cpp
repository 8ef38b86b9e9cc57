/*
 * Counts signals under one lock and hands them out one per wait, so a signal sent while nobody
 * waits is kept. Signals still pending are handed out before the closing is reported, and
 * drop_sender wakes every waiter to see it.
 */
#include "app/watch/signals.hpp"

namespace app_lib::watch {

void Signals::send() {
  {
    std::lock_guard guard(lock_);
    ++pending_;
  }
  ready_.notify_one();
}

void Signals::drop_sender() {
  {
    std::lock_guard guard(lock_);
    if (senders_ > 0) --senders_;
  }
  ready_.notify_all();
}

Signals::Got Signals::wait() {
  std::unique_lock guard(lock_);
  ready_.wait(guard, [&] { return pending_ > 0 || senders_ == 0; });
  if (pending_ > 0) {
    --pending_;
    return Got::signal;
  }
  return Got::closed;
}

Signals::Got Signals::wait_for(std::chrono::milliseconds limit) {
  std::unique_lock guard(lock_);
  if (!ready_.wait_for(guard, limit, [&] { return pending_ > 0 || senders_ == 0; })) return Got::timeout;
  if (pending_ > 0) {
    --pending_;
    return Got::signal;
  }
  return Got::closed;
}

}  // namespace app_lib::watch
