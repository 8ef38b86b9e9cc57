/*
 * Compares the exact JSON text for data, error and end messages, then parses a 16384-byte chunk
 * back into its bytes.
 */
#include <gtest/gtest.h>

#include "app/term/term.hpp"

namespace {

using app_lib::term::Output;

TEST(OutputMessage, CompactWithTheKindFirst) {
  // Both sides of each change in digit count, 9 to 10 and 99 to 100, and both ends of the range.
  const std::vector<std::uint8_t> bytes{0, 9, 10, 99, 100, 255};
  struct {
    Output output;
    std::string want;
  } cases[] = {
      {{Output::Kind::data, bytes, {}}, R"({"kind":"data","value":[0,9,10,99,100,255]})"},
      {{Output::Kind::data, {}, {}}, R"({"kind":"data","value":[]})"},
      {{Output::Kind::error, {}, "Input/output \"error\"\n"}, R"({"kind":"error","value":"Input/output \"error\"\n"})"},
      {{Output::Kind::end, {}, {}}, R"({"kind":"end"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(app_lib::term::message(c.output).str(), c.want);

  std::vector<std::uint8_t> all(16384);
  // Steps of 7 wrap at 256 and reach every byte value: 36 gives 252, 37 gives 3.
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i * 7);
  const auto parsed = nlohmann::json::parse(app_lib::term::message({Output::Kind::data, all, {}}).str());
  EXPECT_EQ(parsed["value"].get<std::vector<std::uint8_t>>(), all);
}

}  // namespace
