/*
 * Runs tasks one after another on the calling thread, in index order, all as worker 0.
 */
#include "jeq_rust/parallel.hpp"

namespace jeq_rust::extract {

const Parallel& serial() {
  static const Parallel one{1, [](std::size_t count, const Parallel::Task& task) {
                              for (std::size_t i = 0; i < count; ++i) task(i, 0);
                            }};
  return one;
}

}  // namespace jeq_rust::extract
