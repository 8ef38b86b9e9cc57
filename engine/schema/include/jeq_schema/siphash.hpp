#pragma once
// SipHash-1-3: one compression round per 8-byte block, three finalisation
// rounds. Streaming, so a caller can feed a text and a terminator separately.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace jeq_schema {

class SipHasher13 {
 public:
  SipHasher13(std::uint64_t k0, std::uint64_t k1);

  void write(std::string_view bytes);
  void write_byte(std::uint8_t byte);
  // The hash of everything written so far; the hasher may keep taking bytes.
  std::uint64_t finish() const;

 private:
  void compress(std::uint64_t m);

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;     // pending bytes, little-endian
  std::size_t ntail_ = 0;      // how many bytes tail_ holds
  std::uint64_t length_ = 0;   // total bytes written
};

}  // namespace jeq_schema
