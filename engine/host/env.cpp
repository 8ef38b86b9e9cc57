#include "jeq_host/env.hpp"

#include <cstdlib>

#include <malloc.h>

namespace jeq_host {

std::optional<std::string> env(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::chrono::steady_clock::time_point now() { return std::chrono::steady_clock::now(); }

void give_back_memory() { malloc_trim(0); }

}  // namespace jeq_host
