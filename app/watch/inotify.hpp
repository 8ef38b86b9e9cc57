#pragma once
// A recursive watcher over inotify: one watch per directory, new directories
// picked up as they appear. Events go to the handler on its own thread.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/watch/event.hpp"

namespace app_lib::watch {

// Either an event or the watcher's error text.
using Handler = std::function<void(const std::expected<Event, std::string>&)>;

class Inotify {
 public:
  [[nodiscard]] static std::expected<std::unique_ptr<Inotify>, std::string> start(const std::filesystem::path& root,
                                                                    Handler handler);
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
