/*
 * Joins the inotify watcher, the ignore rules and the debounce into one watch. The event thread
 * filters each event through relevant and sends a data-less signal; a second thread turns runs of
 * signals into calls of on_burst, until the stop flag or the loss of all senders ends it.
 * watch_tree and unwatch_tree replace or end the one current watch under the state's lock.
 */
#include "app/watch/watch.hpp"

#include <pthread.h>
#include <spdlog/spdlog.h>

#include "app/watch/debounce.hpp"
#include "app/watch/inotify.hpp"
#include "app/watch/signals.hpp"

namespace app_lib::watch {
namespace {

namespace fs = std::filesystem;

void debounce(Signals& signals, const std::atomic<bool>& stop, const std::function<void()>& on_burst,
              std::chrono::milliseconds quiet) {
  pthread_setname_np(pthread_self(), "tree-watch");
  Debounce burst(quiet);
  for (;;) {
    // With nothing pending the wait has no limit; otherwise it ends when the quiet does, and a new
    // signal pushes that end back.
    const auto left = burst.remaining();
    const Signals::Got got = left ? signals.wait_for(*left) : signals.wait();
    // Tested before due, so a burst still pending at the end is dropped.
    if (stop.load() || got == Signals::Got::closed) return;
    if (got == Signals::Got::signal) burst.signal();
    if (burst.due()) on_burst();
  }
}

}  // namespace

std::expected<std::unique_ptr<TreeWatch>, std::string> TreeWatch::start(const fs::path& canonical, Rules rules,
                                                                        std::function<void()> on_burst,
                                                                        std::chrono::milliseconds quiet,
                                                                        std::size_t max_watches) {
  std::unique_ptr<TreeWatch> watch(new TreeWatch());
  // Two senders: the event handler and the wake-up used when the watch ends.
  watch->signals_ = std::make_shared<Signals>(2);
  watch->stop_ = std::make_shared<std::atomic<bool>>(false);
  auto shared_rules = std::make_shared<Rules>(std::move(rules));
  auto signals = watch->signals_;
  auto watcher = Inotify::start(canonical, [signals, shared_rules](const std::expected<Event, std::string>& got) {
    if (!got) {
      spdlog::warn("Could not watch the tree: {}", got.error());
      return;
    }
    if (relevant(*shared_rules, *got)) signals->send();
  }, Options{[shared_rules](const fs::path& dir) { return worth_watching(*shared_rules, dir); }, max_watches});
  // The destructor still runs on this return and drops the senders again, which drop_sender lets
  // pass at zero.
  if (!watcher) {
    watch->signals_->drop_sender();
    watch->signals_->drop_sender();
    return std::unexpected(watcher.error());
  }
  watch->watcher_ = std::move(*watcher);
  try {
    watch->thread_ = std::thread([signals, stop = watch->stop_, on_burst = std::move(on_burst), quiet] {
      debounce(*signals, *stop, on_burst, quiet);
    });
  } catch (const std::system_error& e) {
    return std::unexpected(std::string(e.what()));
  }
  return watch;
}

// The order matters: the flag is set before the signal that wakes the thread, and the watcher is
// closed before its sender is dropped, so no handler runs by then. The join waits for a running
// on_burst, which therefore must not destroy the watch itself.
TreeWatch::~TreeWatch() {
  stop_->store(true);
  signals_->send();
  if (watcher_) {
    watcher_->close();
    watcher_.reset();
    signals_->drop_sender();
  }
  signals_->drop_sender();
  if (thread_.joinable()) thread_.join();
}

std::expected<void, std::string> watch_tree(const std::string& path, Emit emit, WatchState& state) {
  std::lock_guard guard(state.lock);
  // Ended before the new path is checked, so a failure below leaves nothing watched.
  state.current.reset();
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  if (ec) return std::unexpected(ec.message());
  if (!fs::is_directory(canonical, ec)) return std::unexpected(canonical.string() + " is not a directory");
  Rules rules = Rules::for_root(canonical);
  auto on_burst = [emit = std::move(emit), path] {
    auto sent = emit(kTreeChanged, nlohmann::json{{"root", path}});
    if (!sent) spdlog::warn("Could not announce a tree change: {}", sent.error());
  };
  auto watch = TreeWatch::start(canonical, std::move(rules), std::move(on_burst));
  if (!watch) return std::unexpected(watch.error());
  state.current = std::move(*watch);
  return {};
}

std::expected<void, std::string> unwatch_tree(WatchState& state) {
  std::lock_guard guard(state.lock);
  state.current.reset();
  return {};
}

}  // namespace app_lib::watch
