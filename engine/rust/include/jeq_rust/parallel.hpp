#pragma once
// Parsing many files at once where the caller has threads. The engine has
// none of its own (the same sources build for wasm32-wasi): a native caller
// passes a Parallel that spreads the calls over its workers.
#include <cstddef>
#include <functional>

namespace jeq_rust::extract {

struct Parallel {
  using Task = std::function<void(std::size_t index, std::size_t worker)>;
  // How many calls may run at once; a call's worker number is below it.
  std::size_t workers = 1;
  // Calls task(i, worker) once for every i below count, never two at once on
  // one worker, and returns when all have returned.
  std::function<void(std::size_t count, const Task& task)> run;
};

// Every call in order, on the calling thread.
const Parallel& serial();

}  // namespace jeq_rust::extract
