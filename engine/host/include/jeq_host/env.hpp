#pragma once
// The environment and the clock as the engine sees them. In the browser the
// environment is empty and the clock stands still.
#include <chrono>
#include <optional>
#include <string>

namespace jeq_host {

[[nodiscard]] std::optional<std::string> env(const std::string& name);

// A monotonic clock for timing work.
[[nodiscard]] std::chrono::steady_clock::time_point now();

// The time of day, which files' stamps are in.
[[nodiscard]] std::chrono::system_clock::time_point wall_clock();

}  // namespace jeq_host
