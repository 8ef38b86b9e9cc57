/*
 * Checks the number texts, the rounding and the JSON reader and writer built on them. Tables of
 * values and expected texts pin down where the two number forms part ways and which spellings
 * parse_real refuses. The JSON tests compare strings with the library's own output and send nested
 * documents through read and write, so a change in either direction shows up as a text difference.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "jeq_score/json_text.hpp"
#include "jeq_score/numbers.hpp"
#include "jeq_schema/text.hpp"
#include "tests/support/deep_json.hpp"

namespace jeq_score::numbers {
namespace {

// The rows stand on both sides of the switch to an exponent (1e15 and 1e16, 0.0001 and 1e-7), and
// 0.1 + 0.2 needs 17 digits to read back as the same number.
TEST(Numbers, MessageAndJsonTexts) {
  struct Case {
    double value;
    const char* message;
    const char* json;
  } cases[] = {
      {3, "3", "3.0"},
      {30, "30", "30.0"},
      {0.35, "0.35", "0.35"},
      {1000, "1000", "1000.0"},
      {100000, "100000", "100000.0"},
      {-5, "-5", "-5.0"},
      {0.1 + 0.2, "0.30000000000000004", "0.30000000000000004"},
      {1e15, "1000000000000000", "1000000000000000.0"},
      {1e16, "10000000000000000", "1e16"},
      {1.5e17, "150000000000000000", "1.5e17"},
      {0.0001, "0.0001", "0.0001"},
      {1e-7, "0.0000001", "1e-7"},
      {1.25e-8, "0.0000000125", "1.25e-8"},
      {0, "0", "0.0"},
      {std::nan(""), "NaN", "null"},
      {INFINITY, "inf", "null"},
      {-INFINITY, "-inf", "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(message_real(c.value), c.message);
    EXPECT_EQ(json_real(c.value), c.json);
  }
}

TEST(Numbers, ParseRealAcceptsDecimalSyntaxOnly) {
  struct Case {
    const char* text;
    // An empty optional means the text must be refused; 1e400 is good syntax and overflows to
    // infinity instead.
    std::optional<double> value;
  } cases[] = {
      {"3", 3},           {"+80", 80},       {"-1.5", -1.5},   {"1.", 1},           {".5", 0.5},
      {"1e3", 1000},      {"2.5E-1", 0.25},  {"1e400", INFINITY}, {"inf", INFINITY}, {"-Infinity", -INFINITY},
      {"", std::nullopt}, {".", std::nullopt}, {" 3", std::nullopt}, {"3 ", std::nullopt}, {"1e", std::nullopt},
      {"0x10", std::nullopt}, {"e5", std::nullopt}, {"1,5", std::nullopt}, {"--1", std::nullopt},
      {"infinite", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_real(c.text), c.value);
  }
  // NaN is unequal to itself, so these spellings cannot be rows of the table above and are tested
  // with isnan.
  for (const char* text : {"nan", "NaN", "-nan", "NAN"}) {
    auto value = parse_real(text);
    ASSERT_TRUE(value) << text;
    EXPECT_TRUE(std::isnan(*value)) << text;
  }
}

TEST(Numbers, RoundHalvesAwayFromZero) {
  EXPECT_EQ(round_half_away(0.5), 1);
  EXPECT_EQ(round_half_away(-0.5), -1);
  EXPECT_EQ(round_half_away(99.5), 100);
  EXPECT_EQ(round_half_away(2.4), 2);
  EXPECT_EQ(round_places(12.34567, 3), 12.346);
  // 10.25 is exact in binary, so the scaled value is the true tie 102.5 and goes up to 103.
  EXPECT_EQ(round_places(10.25, 1), 10.3);
}

TEST(JsonText, WritesEngineNumbersAndOrders) {
  // The keys are given out of order because json is expected to sort them, and the NaN is stored
  // as a real that must print as null.
  nlohmann::json value = {{"b", 30.0}, {"a", {{"z", 3}, {"y", nullptr}}}, {"c", nlohmann::json::array()},
                          {"d", nlohmann::json::object()}, {"e", std::nan("")}, {"f", "t\"\n\xC3\xA9"}};
  EXPECT_EQ(json_text::write(value),
            R"({"a":{"y":null,"z":3},"b":30.0,"c":[],"d":{},"e":null,"f":"t\"\né"})");
  EXPECT_EQ(json_text::write(nlohmann::json{{"a", {1, 2.5}}}, 2), "{\n  \"a\": [\n    1,\n    2.5\n  ]\n}");
  nlohmann::ordered_json ordered;
  // "rule" sorts after "after", so its place in front proves that insertion order is kept.
  ordered["rule"] = "x";
  ordered["after"] = 1e16;
  EXPECT_EQ(json_text::write(ordered), R"({"rule":"x","after":1e16})");
}

// Strings print as the JSON library prints them, ill-formed UTF-8 included.
TEST(JsonText, StringsAsTheLibraryWritesThem) {
  std::string every_byte;
  for (int c = 0; c < 256; ++c) every_byte += static_cast<char>(c);
  // The last three texts are ill-formed: a stray byte, a three-byte sequence cut short and an
  // encoded surrogate. every_byte is ill-formed too.
  const std::vector<std::string> texts = {
      "", "plain", "q\"b\\s/", "\x7f", "caf\xc3\xa9 \xf0\x9f\x98\x80", every_byte, "a\xff" "b", "\xe2\x9c", "\xed\xa0\x80"};
  for (std::string text : texts) {
    // Puts the control characters behind each text, so their escapes are tested on both paths of
    // append_string.
    for (int c = 0; c < 0x20; ++c) text += static_cast<char>(c);
    const std::string library = nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string out;
    json_text::append_string(out, text);
    EXPECT_EQ(out, library);
    // The same text serves as key and value, since put prints both through append_string.
    EXPECT_EQ(json_text::write(nlohmann::json{{text, text}}), "{" + library + ":" + library + "}");
  }
}

// What read takes in, writing and copying it back must not run out of stack.
TEST(JsonTextRead, NestingUpToTheLimitAndNothingAfterTheValue) {
  const std::size_t limit = jeq_schema::json_depth_limit;
  for (bool objects : {false, true}) {
    auto at_limit = json_text::read(jeq_test::nested_json(limit, objects));
    ASSERT_TRUE(at_limit) << at_limit.error();
    EXPECT_EQ(json_text::write(*at_limit), jeq_test::nested_json(limit, objects));
    // One level past the limit must fail, which fixes the limit itself as the last depth allowed.
    EXPECT_EQ(json_text::read(jeq_test::nested_json(limit + 1, objects)).error(), "recursion limit exceeded");
    for (std::size_t depth : jeq_test::kHostileDepths)
      EXPECT_EQ(json_text::read(jeq_test::nested_json(depth, objects)).error(), "recursion limit exceeded") << depth;
  }
  // The explicit length keeps the bytes from the NUL on, where a plain C string would end.
  EXPECT_EQ(json_text::read(std::string("{\"a\":1}\0{", 9)).error(), "a NUL byte after the value");
  // Here the NUL comes before the array is closed, so the parser itself fails and the later NUL
  // search is not reached.
  EXPECT_FALSE(json_text::read(std::string("[1,\0]", 5)));
}

}  // namespace
}  // namespace jeq_score::numbers
