#include "app/os/parallel/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace app_lib::parallel {

using jeq_rust::extract::Parallel;

namespace {

void drain(std::atomic<std::size_t>& next, std::size_t count, const Parallel::Task& task, std::size_t worker) {
  for (std::size_t i = next++; i < count; i = next++) task(i, worker);
}

// Threads for one call only: what a call gets while the pool serves another
// (a second caller, or a task that itself runs in parallel).
void run_spawned(std::size_t workers, std::size_t count, const Parallel::Task& task) {
  std::atomic<std::size_t> next{0};
  std::vector<std::jthread> helpers;
  for (std::size_t w = 1; w < std::min(workers, count); ++w) {
    try {
      helpers.emplace_back([&, w] { drain(next, count, task, w); });
    } catch (const std::system_error&) {
      break;  // fewer threads: the ones started and this one take the rest
    }
  }
  drain(next, count, task, 0);
}

// Helpers started once and lent to each call, so a scan's dozen rounds do not
// each pay for starting and joining threads. Helper h is worker h; the caller
// is worker 0.
class Pool {
 public:
  explicit Pool(std::size_t workers) : workers_(workers) {}

  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  ~Pool() {
    {
      const std::scoped_lock lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    helpers_.clear();  // joins
  }

  void run(std::size_t count, const Parallel::Task& task) {
    if (count <= 1 || workers_ <= 1) {
      for (std::size_t i = 0; i < count; ++i) task(i, 0);
      return;
    }
    // A flag, not a mutex: a nested call may come from the very thread that
    // holds the helpers, and trying a mutex one already holds is undefined.
    if (busy_.exchange(true, std::memory_order_acquire)) {
      run_spawned(workers_, count, task);
      return;
    }
    struct Release {
      std::atomic<bool>& busy;
      ~Release() { busy.store(false, std::memory_order_release); }
    } release{busy_};
    start_helpers();
    {
      const std::scoped_lock lock(mutex_);
      task_ = &task;
      count_ = count;
      next_ = 0;
      open_ = true;
      ++generation_;
    }
    wake_.notify_all();
    drain(next_, count, task, 0);
    // Every index is taken once the caller's drain ends; wait only for the
    // helpers still running one, not for those that have yet to wake.
    std::unique_lock lock(mutex_);
    open_ = false;
    idle_.wait(lock, [this] { return inside_ == 0; });
    task_ = nullptr;
  }

 private:
  void start_helpers() {
    while (helpers_.size() + 1 < workers_) {
      const std::size_t worker = helpers_.size() + 1;
      try {
        helpers_.emplace_back([this, worker] { serve(worker); });
      } catch (const std::system_error&) {
        return;  // fewer helpers; the next call tries again
      }
    }
  }

  void serve(std::size_t worker) {
    std::uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
      if (!open_) continue;
      ++inside_;
      const Parallel::Task& task = *task_;
      const std::size_t count = count_;
      lock.unlock();
      drain(next_, count, task, worker);
      lock.lock();
      if (--inside_ == 0) idle_.notify_one();
    }
  }

  const std::size_t workers_;
  std::atomic<bool> busy_{false};  // one call at a time holds the helpers

  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::uint64_t generation_ = 0;
  bool open_ = false, stop_ = false;
  std::size_t inside_ = 0;
  const Parallel::Task* task_ = nullptr;
  std::size_t count_ = 0;
  std::atomic<std::size_t> next_{0};

  std::vector<std::jthread> helpers_;  // last: joined before the rest goes
};

}  // namespace

const Parallel& threads() {
  static const std::size_t workers = std::max(1u, std::thread::hardware_concurrency());
  static Pool pool(workers);
  static const Parallel p{workers, [](std::size_t count, const Parallel::Task& task) { pool.run(count, task); }};
  return p;
}

}  // namespace app_lib::parallel
