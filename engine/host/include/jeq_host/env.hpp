#pragma once
// The environment, the clock and the allocator as the engine sees them. In
// the browser the environment is empty and the clock stands still.
#include <chrono>
#include <optional>
#include <string>

namespace jeq_host {

[[nodiscard]] std::optional<std::string> env(const std::string& name);

// A monotonic clock for timing work.
[[nodiscard]] std::chrono::steady_clock::time_point now();

// Hands memory freed in bulk back to the system, where the allocator keeps
// it for threads that may never ask again; nothing where there is no such
// allocator.
void give_back_memory();

}  // namespace jeq_host
