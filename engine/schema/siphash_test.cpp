#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "jeq_schema/digest.hpp"
#include "jeq_schema/siphash.hpp"

namespace {

// Reference values of SipHash-1-3 with zero keys over the text and 0xFF.
TEST(Digest, MatchesReferenceValues) {
  const struct {
    std::string_view text;
    std::uint64_t want;
  } cases[] = {
      {"", 0x30406ea523c53defULL},
      {"a", 0x719b50b9a4f0e9f3ULL},
      {"abcdefg", 0x2295ef44bd078ae9ULL},  // with 0xFF: exactly one block
      {"abcdefgh", 0x5cd7657fa7f96c16ULL},
      {"hello world, this is a longer text", 0x170d020a383640d0ULL},
  };
  for (const auto& c : cases) EXPECT_EQ(jeq_schema::digest(c.text), c.want) << c.text;
}

TEST(SipHasher13, SplitWritesHashLikeOneWrite) {
  const std::string text = "the quick brown fox jumps over the lazy dog";
  jeq_schema::SipHasher13 whole(1, 2);
  whole.write(text);
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    jeq_schema::SipHasher13 split(1, 2);
    split.write(std::string_view(text).substr(0, cut));
    split.write(std::string_view(text).substr(cut));
    EXPECT_EQ(split.finish(), whole.finish()) << cut;
  }
}

// The message 00..n-1 of the reference vectors.
std::string counting(std::size_t n) {
  std::string v(n, '\0');
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<char>(i);
  return v;
}

// The reference vectors of SipHash-2-4 (key 00..0f, message 00..n-1) pin the
// round function and both widths that the 1-3 forms share.
TEST(SipHash, MatchesTheReferenceVectors) {
  using jeq_schema::SipHasher24;
  const std::uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
  const auto narrow = [&](std::size_t n) {
    SipHasher24 h(k0, k1);
    h.write(counting(n));
    return h.finish();
  };
  EXPECT_EQ(narrow(0), 0x726fdb47dd0e0e31ULL);
  EXPECT_EQ(narrow(15), 0xa129ca6149be45e5ULL);
  SipHasher24 w(k0, k1, SipHasher24::Width::Bits128);
  w.write(counting(0));
  const auto wide = w.finish128();
  EXPECT_EQ(wide.low, 0xe6a825ba047f81a3ULL);
  EXPECT_EQ(wide.high, 0x930255c71472f66dULL);
}

}  // namespace
