#pragma once
// A recursive watcher over inotify: one watch per directory, new directories
// picked up as they appear. Events go to the handler on its own thread. It
// watches all it was asked to or nothing: when a directory cannot be watched
// (the system's watch limit, fs.inotify.max_user_watches, runs out) starting
// fails, and while watching the handler gets the error and the watch ends.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/watch/event.hpp"

namespace app_lib::watch {

// Either an event or the watcher's error text.
using Handler = std::function<void(const std::expected<Event, std::string>&)>;

struct Options {
  // Directories below the root worth watching; all when empty. Called on the
  // thread that starts the watcher, then on the event thread only.
  std::function<bool(const std::filesystem::path&)> wanted;
  // At most this many watches, below the system's own limit (for tests).
  std::size_t max_watches = static_cast<std::size_t>(-1);
};

class Inotify {
 public:
  [[nodiscard]] static std::expected<std::unique_ptr<Inotify>, std::string> start(
      const std::filesystem::path& root, Handler handler, Options options = {});
  ~Inotify();
  Inotify(const Inotify&) = delete;
  Inotify& operator=(const Inotify&) = delete;

  // Stops the event thread; no handler call runs after it returns.
  void close();

 private:
  struct State;
  explicit Inotify(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace app_lib::watch
