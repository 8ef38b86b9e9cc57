/*
 * Pins how many replacement characters each kind of invalid UTF-8 yields: one for a truncated
 * sequence, three for a three-byte surrogate.
 */
#include "app/text/utf8.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Utf8Lossy, ReplacesEachInvalidSequence) {
  struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"caf\xe9", "caf\xEF\xBF\xBD"},                           // Latin-1
      {"\xe2\x82", "\xEF\xBF\xBD"},                             // truncated, one replacement
      {"\xe2\x82x", "\xEF\xBF\xBDx"},
      {"\xed\xa0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"\xff\xfe", "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app_lib::text::utf8_lossy(c.in), c.out);
    // Lossy decoding changes nothing exactly when the input was valid, so one table serves both
    // functions.
    EXPECT_EQ(app_lib::text::is_utf8(c.in), c.in == c.out);
  }
}

}  // namespace
