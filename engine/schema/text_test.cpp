/*
 * Table tests for the UTF-8 encoding and the JSON depth test, set around the points where the
 * result changes.
 */
#include <string>

#include <gtest/gtest.h>

#include "jeq_schema/text.hpp"
#include "tests/support/deep_json.hpp"

namespace {
using namespace jeq_schema;

// The inner rows straddle each change of length, as 0x7F with one byte and 0x80 with two. 0x0
// needs an explicit length, since a string built from a literal would end at its zero byte.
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

TEST(Text, JsonTooDeepCountsBracketsOutsideStrings) {
  using jeq_test::nested_json;
  // Nesting at the limit still passes; one level more is too deep.
  const std::size_t limit = json_depth_limit;
  const struct {
    std::string text;
    bool deep;
  } cases[] = {
      {nested_json(limit), false},
      {nested_json(limit, true), false},
      {nested_json(limit + 1), true},
      {nested_json(limit + 1, true), true},
      // Brackets inside strings, escaped quotes included, are text.
      {"[\"" + std::string(limit + 1, '[') + "\\\"" + std::string(limit + 1, '{') + "\"]", false},
      // Closed levels do not add up.
      {nested_json(limit) + "," + nested_json(limit), false},
      {"", false},
  };
  // Only the first 40 characters go into a failure message, as the texts grow with the limit.
  for (const auto& c : cases) EXPECT_EQ(json_too_deep(c.text), c.deep) << c.text.substr(0, 40);
  for (std::size_t depth : jeq_test::kHostileDepths) EXPECT_TRUE(json_too_deep(nested_json(depth))) << depth;
}

}  // namespace
