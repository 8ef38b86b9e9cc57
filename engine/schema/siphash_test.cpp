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

}  // namespace
