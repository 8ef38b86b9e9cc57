/*
 * Posts each kind of task to its own thread pool and joins the pools at the end.
 */
#include "runtime.hpp"

#include <algorithm>
#include <thread>

namespace app_lib {

Runtime::Runtime()
    : workers_(std::max(2u, std::thread::hardware_concurrency())),
      ordered_(asio::make_strand(workers_.get_executor())),
      blocking_(16),
      serial_(1) {}

Runtime::~Runtime() { stop(); }

void Runtime::spawn(std::function<void()> task) { asio::post(workers_, std::move(task)); }

void Runtime::spawn_ordered(std::function<void()> task) { asio::post(ordered_, std::move(task)); }

void Runtime::serial(std::function<void()> task) { asio::post(serial_, std::move(task)); }

void Runtime::stop() {
  // Serial first: its tasks can still call blocking(), so the blocking pool has to go last.
  serial_.join();
  workers_.join();
  blocking_.join();
}

}  // namespace app_lib
