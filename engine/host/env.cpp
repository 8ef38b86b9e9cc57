/*
 * Reads environment variables and the two system clocks, keeping an unset variable (nullopt) apart
 * from one set to an empty string.
 */
#include "jeq_host/env.hpp"

#include <cstdlib>

namespace jeq_host {

std::optional<std::string> env(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::chrono::steady_clock::time_point now() { return std::chrono::steady_clock::now(); }

std::chrono::system_clock::time_point wall_clock() { return std::chrono::system_clock::now(); }

}  // namespace jeq_host
