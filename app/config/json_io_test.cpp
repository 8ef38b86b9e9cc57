/*
 * Checks parse_document and pretty on small literal texts: which repeated keys are recorded and
 * where, what counts as one document, and the exact bytes of the pretty style.
 */
#include "app/config/json_io.hpp"

#include <gtest/gtest.h>

namespace {

using app_lib::config::json;
using app_lib::config::parse_document;
using app_lib::config::pretty;

// Objects are named by JSON pointer, in which ~ is written ~0 and / is written ~1, so the key
// "d~/e" gives "/d~0~1e".
TEST(ParseDocument, NotesDuplicatedKeysWherevereTheyAre) {
  auto doc = parse_document(R"({"a": 1, "a": 2, "b": [{"c": 1, "c": 3}], "d~/e": {"x": 1, "x": 1}})");
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(doc->value["a"], 2);
  EXPECT_TRUE(doc->has_duplicate("", "a"));
  EXPECT_FALSE(doc->has_duplicate("", "b"));
  EXPECT_TRUE(doc->has_duplicate("/b/0", "c"));
  EXPECT_TRUE(doc->has_duplicate("/d~0~1e", "x"));
  EXPECT_EQ(doc->value["b"][0]["c"], 3);
}

TEST(ParseDocument, OneDocumentOnly) {
  // The last two fail as UTF-8: ff is never valid, and c3 needs a second byte but meets the quote.
  const char* bad[] = {"", "{", "{} {}", "{} x", "\xff", "{\"a\": \"\xc3\"}"};
  for (const char* text : bad) EXPECT_FALSE(parse_document(text).has_value()) << text;
  EXPECT_TRUE(parse_document("{}  \n\t").has_value());
}

// 2.50 and 1e2 are floats and print as 2.5 and 100.0, while -3 stays an integer.
TEST(Pretty, TwoSpacesSortedKeysNoFinalNewline) {
  auto doc = parse_document(R"({"b": [1, 2.50, 1e2, {}], "a": {"z": [], "y": "q\"\\é\u0001"}, "c": -3})");
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(pretty(doc->value),
            "{\n"
            "  \"a\": {\n"
            "    \"y\": \"q\\\"\\\\é\\u0001\",\n"
            "    \"z\": []\n"
            "  },\n"
            "  \"b\": [\n"
            "    1,\n"
            "    2.5,\n"
            "    100.0,\n"
            "    {}\n"
            "  ],\n"
            "  \"c\": -3\n"
            "}");
}

}  // namespace
