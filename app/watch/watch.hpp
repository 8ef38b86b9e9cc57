#pragma once
// Watching the open project's folder: relevant changes, once 250 ms pass
// without another, become one "tree:changed" event. At most one folder is
// watched; starting a watch ends the previous one.
#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/watch/rules.hpp"

namespace app_lib::watch {

inline constexpr std::string_view kTreeChanged = "tree:changed";
inline constexpr std::chrono::milliseconds kQuiet{250};

// Sends an event to every page; the shell provides it.
using Emit = std::function<std::expected<void, std::string>(std::string_view event, const nlohmann::json& payload)>;

class Signals;
class Inotify;

// One active watch. Destroying it stops everything it started, in order,
// before the destructor returns; a pending burst is dropped.
class TreeWatch {
 public:
  // Calls `on_burst` on the "tree-watch" thread once per burst: once `quiet`
  // passes without another relevant change.
  // max_watches caps the directories watched below the system's own limit.
  [[nodiscard]] static std::expected<std::unique_ptr<TreeWatch>, std::string> start(
      const std::filesystem::path& canonical, Rules rules, std::function<void()> on_burst,
      std::chrono::milliseconds quiet = kQuiet, std::size_t max_watches = static_cast<std::size_t>(-1));
  ~TreeWatch();
  TreeWatch(const TreeWatch&) = delete;
  TreeWatch& operator=(const TreeWatch&) = delete;

 private:
  TreeWatch() = default;
  std::shared_ptr<Signals> signals_;
  std::shared_ptr<std::atomic<bool>> stop_;
  std::unique_ptr<Inotify> watcher_;
  std::thread thread_;
};

struct WatchState {
  std::mutex lock;
  std::unique_ptr<TreeWatch> current;
};

// The "watch_tree" command: events carry `path` exactly as given.
[[nodiscard]] std::expected<void, std::string> watch_tree(const std::string& path, Emit emit, WatchState& state);
// The "unwatch_tree" command.
[[nodiscard]] std::expected<void, std::string> unwatch_tree(WatchState& state);

}  // namespace app_lib::watch
