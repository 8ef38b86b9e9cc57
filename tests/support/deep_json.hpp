#pragma once
// JSON nested far past what any reader takes, to show that no reader, copy
// or writer walks outside data down its stack.
#include <cstddef>
#include <string>

namespace jeq_test {

// The depths a hostile sender tries; 10^6 levels is a 1 MB array text.
inline constexpr std::size_t kHostileDepths[] = {1'000, 10'000, 100'000, 1'000'000};

// `levels` arrays, or objects with the member "a", around `inner`.
inline std::string nested_json(std::size_t levels, bool objects = false, const std::string& inner = "0") {
  std::string out;
  out.reserve(levels * (objects ? 6 : 2) + inner.size());
  for (std::size_t i = 0; i < levels; ++i) out += objects ? "{\"a\":" : "[";
  out += inner;
  out.append(levels, objects ? '}' : ']');
  return out;
}

}  // namespace jeq_test
