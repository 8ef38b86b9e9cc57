#pragma once
// An unbounded channel of data-less signals between the file-system handler
// and the debounce thread. It closes when every sender is gone.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace app_lib::watch {

class Signals {
 public:
  enum class Got { signal, timeout, closed };

  explicit Signals(std::size_t senders) : senders_(senders) {}
  void send();
  void drop_sender();
  Got wait();
  Got wait_for(std::chrono::milliseconds limit);

 private:
  std::mutex lock_;
  std::condition_variable ready_;
  std::size_t pending_ = 0;
  std::size_t senders_;
};

}  // namespace app_lib::watch
