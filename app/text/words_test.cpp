/*
 * Checks splitting and trimming with white space of one, two and three bytes, where a wrong step
 * length would cut a character apart.
 */
#include "app/text/words.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Words = std::vector<std::string_view>;

// U+00A0, U+2003 and U+3000 separate words like blanks; U+200B (zero
// width space) is no white space.
TEST(Words, SplitAtUnicodeWhiteSpace) {
  struct {
    // The literals are split after some escapes because a following "b" or "c" would be read as
    // another hex digit.
    std::string in;
    Words out;
  } cases[] = {
      {"", {}},
      {" \t\n", {}},
      {"node  /a b\n", {"node", "/a", "b"}},
      {"a\xc2\xa0" "b\xe2\x80\x83" "c\xe3\x80\x80", {"a", "b", "c"}},
      {"a\xe2\x80\x8b" "b", {"a\xe2\x80\x8b" "b"}},
      {"\xff x", {"\xff", "x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(app_lib::text::words(c.in), c.out) << c.in;
}

TEST(Words, TrimCutsUnicodeWhiteSpaceAtBothEnds) {
  EXPECT_EQ(app_lib::text::trim_unicode("\xc2\xa0 claude --x \xe2\x80\xa8\n"), "claude --x");
  EXPECT_EQ(app_lib::text::trim_unicode("\xe3\x80\x80"), "");
  // The last character has two bytes, and both must survive the cut.
  EXPECT_EQ(app_lib::text::trim_unicode("a\xc3\xa9"), "a\xc3\xa9");
}

}  // namespace
