/*
 * Tests both ways to a JsonText: outside text that must be accepted or refused as a whole, and
 * objects built by the writer. The writer's output is passed back through `checked` and the JSON
 * parser, so the two halves confirm each other.
 */
#include "app/text/json_text.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "jeq_schema/text.hpp"
#include "tests/support/deep_json.hpp"

namespace {

using app_lib::text::JsonText;

TEST(JsonText, CheckedTakesExactlyOneWellFormedValue) {
  // Refused are empty text, two values in a row, script after a value, a trailing comma and a
  // string with invalid UTF-8.
  struct {
    std::string text;
    bool ok;
  } cases[] = {
      {R"({"n":1})", true},       {"[1,2]", true},          {R"("a")", true},
      {"", false},                {R"({"n":1}{"n":2})", false}, {R"({"n":1});alert(1)//)", false},
      {"[1,]", false},            {"\"\xff\"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonText::checked(c.text).has_value(), c.ok) << c.text;
  // The limit itself still passes and one level more fails, for arrays and objects alike.
  const std::size_t limit = jeq_schema::json_depth_limit;
  for (bool objects : {false, true}) {
    EXPECT_TRUE(JsonText::checked(jeq_test::nested_json(limit, objects)));
    EXPECT_FALSE(JsonText::checked(jeq_test::nested_json(limit + 1, objects)));
    for (std::size_t depth : jeq_test::kHostileDepths)
      EXPECT_FALSE(JsonText::checked(jeq_test::nested_json(depth, objects))) << depth;
  }
}

TEST(JsonText, ObjectsStayWellFormedWhateverTheirTexts) {
  // The values sit on both sides of each change in digit count, 9 to 10 and 99 to 100, and at both
  // ends of the range.
  const std::vector<std::uint8_t> bytes{0, 9, 10, 99, 100, 255};
  EXPECT_EQ(JsonText::object().text("kind", "data").bytes("value", bytes).done().str(),
            R"({"kind":"data","value":[0,9,10,99,100,255]})");
  EXPECT_EQ(JsonText::object().bytes("value", {}).done().str(), R"({"value":[]})");
  EXPECT_EQ(JsonText::object().done().str(), "{}");
  // Quotes, control characters, a script's end and invalid UTF-8, in keys and values.
  const std::string hostile = "\"}]);</script>\n\x01\xff\xc3";
  const auto made = JsonText::object().text(hostile, hostile).done();
  ASSERT_TRUE(JsonText::checked(made.str()));
  const auto parsed = nlohmann::json::parse(made.str());
  // One member means that the quote and brace in the key did not end it early.
  ASSERT_EQ(parsed.size(), 1u);
  // The byte ff and the cut-off c3 each become one U+FFFD; the rest comes back unchanged.
  EXPECT_EQ(parsed.begin().value(), "\"}]);</script>\n\x01\xef\xbf\xbd\xef\xbf\xbd");
}

}  // namespace
