#pragma once
// The watcher's debounce: a run of relevant changes becomes one burst once
// `quiet` passes without another. Time comes from the clock it is given, so
// the rule is tested without waiting.
#include <chrono>
#include <functional>
#include <optional>
#include <utility>

namespace app_lib::watch {

class Debounce {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit Debounce(std::chrono::milliseconds quiet, Clock now = std::chrono::steady_clock::now)
      : quiet_(quiet), now_(std::move(now)) {}

  // A relevant change, now.
  void signal() { last_ = now_(); }
  // How long until the pending burst is due (zero when it is); nothing when
  // no change is pending.
  std::optional<std::chrono::milliseconds> remaining() const;
  // True once per burst, when it is due; the burst then ends.
  bool due();

 private:
  std::chrono::milliseconds quiet_;
  Clock now_;
  std::optional<std::chrono::steady_clock::time_point> last_;
};

}  // namespace app_lib::watch
