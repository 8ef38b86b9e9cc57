#pragma once
// SipHash-c-d: c compression rounds per 8-byte block, d finalisation rounds,
// with its 64- or 128-bit output. Streaming, so a caller can feed a text and
// a terminator separately. 1-3 is the form the fact digest and the embedded
// asset table use; 2-4 is the one with published test vectors.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace jeq_schema {

struct Hash128 {
  std::uint64_t low;
  std::uint64_t high;
};

template <int C, int D>
class SipHasher {
 public:
  // The 128-bit form starts from another state, so the width is chosen first.
  enum class Width { Bits64, Bits128 };
  SipHasher(std::uint64_t k0, std::uint64_t k1, Width width = Width::Bits64);

  void write(std::string_view bytes);
  void write_byte(std::uint8_t byte);
  // The hash of everything written so far; the hasher may keep taking bytes.
  // finish() for Bits64, finish128() for Bits128.
  std::uint64_t finish() const;
  Hash128 finish128() const;

 private:
  struct State {
    std::uint64_t v0, v1, v2, v3;
  };
  void compress(std::uint64_t m);
  State last_block() const;

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;     // pending bytes, little-endian
  std::size_t ntail_ = 0;      // how many bytes tail_ holds
  std::uint64_t length_ = 0;   // total bytes written
};

using SipHasher13 = SipHasher<1, 3>;
using SipHasher24 = SipHasher<2, 4>;
extern template class SipHasher<1, 3>;
extern template class SipHasher<2, 4>;

}  // namespace jeq_schema
