#pragma once
// The async runtime: worker threads for the asynchronous commands, a
// blocking pool for long work (scoring, terminals, usage files), and the
// one serial thread on which the synchronous commands run in turn, so that
// none of them holds up the window's event loop.
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>
#include <exception>
#include <expected>
#include <functional>
#include <future>
#include <string>
#include <type_traits>

namespace app_lib {

class Runtime {
 public:
  Runtime();
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // A task on the runtime's workers.
  void spawn(std::function<void()> task);
  // A task on the runtime's workers that starts after the ordered tasks
  // spawned before it have ended.
  void spawn_ordered(std::function<void()> task);
  // The next synchronous command, after those before it.
  void serial(std::function<void()> task);

  // Runs work on the blocking pool and waits for it; a failure of the work
  // itself (an exception) comes back as its description.
  template <typename F>
  [[nodiscard]] auto blocking(F&& work) -> std::expected<std::invoke_result_t<F>, std::string> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(work));
    auto result = task->get_future();
    asio::post(blocking_, [task] { (*task)(); });
    try {
      if constexpr (std::is_void_v<R>) {
        result.get();
        return {};
      } else {
        return result.get();
      }
    } catch (const std::exception& e) {
      return std::unexpected(std::string("task failed: ") + e.what());
    } catch (...) {
      return std::unexpected(std::string("task failed"));
    }
  }

  // Stops taking work and waits for what runs.
  void stop();

 private:
  asio::thread_pool workers_;
  asio::strand<asio::thread_pool::executor_type> ordered_;
  asio::thread_pool blocking_;
  asio::thread_pool serial_;
};

}  // namespace app_lib
