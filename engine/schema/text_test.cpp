#include <string>

#include <gtest/gtest.h>

#include "jeq_schema/text.hpp"

namespace {
using namespace jeq_schema;

TEST(Text, Utf8BytesAtEveryLengthBoundary) {
  const struct {
    std::uint32_t cp;
    std::string want;
  } cases[] = {
      {0x0, std::string(1, '\0')}, {0x7F, "\x7F"},         {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},         {0x800, "\xE0\xA0\x80"}, {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    char buf[4];
    EXPECT_EQ(utf8_bytes(c.cp, buf), c.want) << std::hex << c.cp;
  }
}

}  // namespace
