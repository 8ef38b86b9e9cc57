#include "app/os/parallel/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace app_lib::parallel {

using jeq_rust::extract::Parallel;

namespace {

void run(std::size_t workers, std::size_t count, const Parallel::Task& task) {
  std::atomic<std::size_t> next{0};
  const auto work = [&](std::size_t worker) {
    for (std::size_t i = next++; i < count; i = next++) task(i, worker);
  };
  std::vector<std::jthread> helpers;
  for (std::size_t w = 1; w < std::min(workers, count); ++w) {
    try {
      helpers.emplace_back(work, w);
    } catch (const std::system_error&) {
      break;  // fewer threads: the ones started and this one take the rest
    }
  }
  work(0);
}

}  // namespace

const Parallel& threads() {
  static const Parallel p = [] {
    const std::size_t workers = std::max(1u, std::thread::hardware_concurrency());
    return Parallel{workers, [workers](std::size_t count, const Parallel::Task& task) { run(workers, count, task); }};
  }();
  return p;
}

}  // namespace app_lib::parallel
