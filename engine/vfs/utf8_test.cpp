#include <string>

#include <gtest/gtest.h>

#include "utf8.hpp"

namespace {

TEST(Utf8, ValidAndLossy) {
  const std::string r = "\xef\xbf\xbd";
  const struct {
    std::string in;
    bool valid;
    std::string lossy;
  } cases[] = {
      {"plain", true, "plain"},
      {"caf\xc3\xa9", true, "caf\xc3\xa9"},
      {"\xf0\x9f\x98\x80", true, "\xf0\x9f\x98\x80"},
      {"a\xff" "b", false, "a" + r + "b"},
      {"\xc0\xaf", false, r + r},                // overlong
      {"\xed\xa0\x80", false, r + r + r},        // surrogate
      {"\xf4\x90\x80\x80", false, r + r + r + r},  // past U+10FFFF
      {"\xe2\x9c", false, r},                    // truncated: one maximal subpart
      {"\xe2\x9cx", false, r + "x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(jeq_vfs::utf8::valid(c.in), c.valid) << c.in;
    EXPECT_EQ(jeq_vfs::utf8::lossy(c.in), c.lossy) << c.in;
  }
}

}  // namespace
