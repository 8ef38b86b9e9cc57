/*
 * Computes the keyed hash over a stream of bytes. Writes gather bytes into little-endian 8-byte
 * words, and each full word is mixed into the four state words by C rounds. Finishing works on a
 * copy of the state, adding the leftover bytes and the length before D more rounds, so writing may
 * go on afterwards. How the input is split between writes does not affect the result.
 */
#include "jeq_schema/siphash.hpp"

#include <bit>

namespace jeq_schema {
namespace {

struct Vec {
  std::uint64_t v0, v1, v2, v3;
};

inline void round(Vec& s) {
  s.v0 += s.v1;
  s.v1 = std::rotl(s.v1, 13);
  s.v1 ^= s.v0;
  s.v0 = std::rotl(s.v0, 32);
  s.v2 += s.v3;
  s.v3 = std::rotl(s.v3, 16);
  s.v3 ^= s.v2;
  s.v0 += s.v3;
  s.v3 = std::rotl(s.v3, 21);
  s.v3 ^= s.v0;
  s.v2 += s.v1;
  s.v1 = std::rotl(s.v1, 17);
  s.v1 ^= s.v2;
  s.v2 = std::rotl(s.v2, 32);
}

template <int N>
inline void rounds(Vec& s) {
  for (int i = 0; i < N; ++i) round(s);
}

inline std::uint64_t fold(const Vec& s) { return s.v0 ^ s.v1 ^ s.v2 ^ s.v3; }

}  // namespace

// Only v1 depends on the width, so the finishing call must match the width chosen here.
template <int C, int D>
SipHasher<C, D>::SipHasher(std::uint64_t k0, std::uint64_t k1, Width width)
    : v0_(k0 ^ 0x736f6d6570736575ULL),
      v1_((k1 ^ 0x646f72616e646f6dULL) ^ (width == Width::Bits128 ? 0xee : 0)),
      v2_(k0 ^ 0x6c7967656e657261ULL),
      v3_(k1 ^ 0x7465646279746573ULL) {}

template <int C, int D>
void SipHasher<C, D>::compress(std::uint64_t m) {
  // The word enters v3 before the rounds and v0 after them; both are needed for the standard
  // result.
  Vec s{v0_, v1_, v2_, v3_ ^ m};
  rounds<C>(s);
  v0_ = s.v0 ^ m;
  v1_ = s.v1;
  v2_ = s.v2;
  v3_ = s.v3;
}

template <int C, int D>
void SipHasher<C, D>::write_byte(std::uint8_t byte) {
  tail_ |= std::uint64_t{byte} << (8 * ntail_);
  ++length_;
  if (++ntail_ == 8) {
    compress(tail_);
    tail_ = 0;
    ntail_ = 0;
  }
}

template <int C, int D>
void SipHasher<C, D>::write(std::string_view bytes) {
  // Pending bytes are completed first so that blocks stay aligned to the stream: with 3 pending, a
  // write of 10 uses 5 to fill the block and leaves 5 in the tail.
  std::size_t i = 0;
  while (i < bytes.size() && ntail_ != 0) write_byte(static_cast<std::uint8_t>(bytes[i++]));
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t m = 0;
    for (std::size_t b = 0; b < 8; ++b) m |= std::uint64_t{static_cast<std::uint8_t>(bytes[i + b])} << (8 * b);
    compress(m);
    // write_byte counts its own byte, so only whole blocks are added here.
    length_ += 8;
  }
  while (i < bytes.size()) write_byte(static_cast<std::uint8_t>(bytes[i++]));
}

// The state after the length-and-tail block.
template <int C, int D>
typename SipHasher<C, D>::State SipHasher<C, D>::last_block() const {
  // The top byte takes the length modulo 256, so 300 bytes give 44. The tail holds at most 7 bytes
  // and cannot overlap it.
  const std::uint64_t b = (length_ << 56) | tail_;
  Vec s{v0_, v1_, v2_, v3_ ^ b};
  rounds<C>(s);
  s.v0 ^= b;
  return {s.v0, s.v1, s.v2, s.v3};
}

template <int C, int D>
std::uint64_t SipHasher<C, D>::finish() const {
  const State t = last_block();
  Vec s{t.v0, t.v1, t.v2 ^ 0xff, t.v3};
  rounds<D>(s);
  return fold(s);
}

template <int C, int D>
Hash128 SipHasher<C, D>::finish128() const {
  const State t = last_block();
  Vec s{t.v0, t.v1, t.v2 ^ 0xee, t.v3};
  rounds<D>(s);
  const std::uint64_t low = fold(s);
  // The high half continues from the state that gave the low half, so the order matters.
  s.v1 ^= 0xdd;
  rounds<D>(s);
  return {low, fold(s)};
}

// The member bodies are visible only here, so another choice of rounds needs its own
// instantiation.
template class SipHasher<1, 3>;
template class SipHasher<2, 4>;

}  // namespace jeq_schema
