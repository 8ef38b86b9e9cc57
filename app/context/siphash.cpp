/*
 * Computes SipHash with c rounds per message word and d final rounds, as a 64-bit or 128-bit
 * result. Both variants run absorb over the input and then finish the returned state with their
 * own constants.
 */
#include "siphash.hpp"

namespace app_context {
namespace {

struct State {
  std::uint64_t v0, v1, v2, v3;
};

// b must lie between 1 and 63, since a shift by 64 is undefined.
constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

void round(State& s) {
  s.v0 += s.v1; s.v1 = rotl(s.v1, 13); s.v1 ^= s.v0; s.v0 = rotl(s.v0, 32);
  s.v2 += s.v3; s.v3 = rotl(s.v3, 16); s.v3 ^= s.v2;
  s.v0 += s.v3; s.v3 = rotl(s.v3, 21); s.v3 ^= s.v0;
  s.v2 += s.v1; s.v1 = rotl(s.v1, 17); s.v1 ^= s.v2; s.v2 = rotl(s.v2, 32);
}

// Assembling byte by byte makes the result independent of the host's byte order and of alignment;
// n is at most 8.
std::uint64_t load_le(const std::uint8_t* p, std::size_t n) {
  std::uint64_t x = 0;
  for (std::size_t i = 0; i < n; ++i) x |= std::uint64_t{p[i]} << (8 * i);
  return x;
}

State absorb(int c, std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> bytes, bool wide) {
  State s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
          k1 ^ 0x7465646279746573ULL};
  if (wide) s.v1 ^= 0xee;
  auto compress = [&](std::uint64_t m) {
    s.v3 ^= m;
    for (int i = 0; i < c; ++i) round(s);
    s.v0 ^= m;
  };
  const std::size_t whole = bytes.size() / 8 * 8;
  for (std::size_t i = 0; i < whole; i += 8) compress(load_le(bytes.data() + i, 8));
  // The last word is compressed even for empty input. For 11 bytes it holds the 3 left over, with
  // 11 in the top byte.
  std::uint64_t last = std::uint64_t{bytes.size() & 0xff} << 56;
  last |= load_le(bytes.data() + whole, bytes.size() - whole);
  compress(last);
  return s;
}

}  // namespace

std::uint64_t siphash64(int c, int d, std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> bytes) {
  State s = absorb(c, k0, k1, bytes, false);
  s.v2 ^= 0xff;
  for (int i = 0; i < d; ++i) round(s);
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

Hash128 siphash128(int c, int d, std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> bytes) {
  State s = absorb(c, k0, k1, bytes, true);
  s.v2 ^= 0xee;
  for (int i = 0; i < d; ++i) round(s);
  const std::uint64_t low = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
  // The high half continues from the state that gave the low half, so this order matters.
  s.v1 ^= 0xdd;
  for (int i = 0; i < d; ++i) round(s);
  return {low, s.v0 ^ s.v1 ^ s.v2 ^ s.v3};
}

}  // namespace app_context
