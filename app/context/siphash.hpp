#pragma once
// SipHash-1-3 with its 128-bit output: the keyed hash that places every
// embedded asset at its own slot of the asset table.
#include <cstdint>
#include <span>

namespace app_context {

struct Hash128 {
  std::uint64_t low;
  std::uint64_t high;
};

// The generic form, c compression and d finalisation rounds; 1-3 is the one
// the table uses, 2-4 is the one with published test vectors.
Hash128 siphash128(int c, int d, std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> bytes);
std::uint64_t siphash64(int c, int d, std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> bytes);

inline Hash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> bytes) {
  return siphash128(1, 3, k0, k1, bytes);
}

}  // namespace app_context
