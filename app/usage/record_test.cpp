/*
 * Pins the reading of times, the JSON form of a usage record, the reader's memory and the strict
 * JSON parser. The time and parser tests walk tables in which an empty optional marks input that
 * must be refused. The memory tests fill a Reader directly through record(), so they need no files
 * on disk. The parser tests share one small shape, declared just before them, that has a plain
 * member, a shaped member and a second member kept whole.
 */
#include <gtest/gtest.h>

#include "app/usage/strict_json.hpp"
#include "app/usage/usage.hpp"

namespace {

namespace usage = app_lib::usage;
using nlohmann::json;

TEST(Rfc3339, ReadsDateTimesWithOffsetsAndFractions) {
  // The rows cover both directions of an offset: -01:30 adds 5400 seconds to reach UTC. The row
  // just before the epoch shows the fraction counting forward from the whole second, -1000 + 500 =
  // -500.
  struct {
    std::string text;
    std::optional<std::int64_t> ms;
  } cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2025-06-01T10:00:00Z", 1748772000000},
      {"2025-06-01T12:00:00.250+02:00", 1748772000250},
      {"2025-06-01t10:00:00.9999z", 1748772000999},
      {"2025-06-01 10:00:00-01:30", 1748772000000 + 5400000},
      {"2024-02-29T00:00:00Z", 1709164800000},
      {"1969-12-31T23:59:59.500Z", -500},
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"2025-13-01T00:00:00Z", std::nullopt},
      {"2025-06-01T24:00:00Z", std::nullopt},
      {"2025-06-01T10:00:00", std::nullopt},
      {"2025-06-01T10:00:00.Z", std::nullopt},
      {"2025-06-01T10:00:00+0200", std::nullopt},
      {"2025-06-01T10:00:00Zjunk", std::nullopt},
      {"2025-6-01T10:00:00Z", std::nullopt},
      {"tomorrow", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(usage::rfc3339_millis(c.text), c.ms) << c.text;
}

TEST(Timestamp, TakesPositiveIntegersAndTextsAfterTheEpoch) {
  // Integer literals in C++ make signed JSON numbers, while the parsed texts make unsigned ones,
  // so both integer branches are exercised. The two parsed rows sit on either side of the largest
  // signed value. The row 1750000000.0 shows that the kind of number decides, not whether it is
  // whole.
  struct {
    json value;
    std::optional<std::int64_t> want;
  } cases[] = {
      {1750000000, 1750000000},
      {"2025-06-01T10:00:00Z", 1748772000},
      {"2025-06-01T10:00:00.999Z", 1748772000},
      {1750000000.5, std::nullopt},
      {1750000000.0, std::nullopt},
      {0, std::nullopt},
      {-5, std::nullopt},
      {"1970-01-01T00:00:00Z", std::nullopt},
      {"tomorrow", std::nullopt},
      {json::parse("9223372036854775807"), INT64_MAX},
      {json::parse("9223372036854775808"), std::nullopt},
      {nullptr, std::nullopt},
      {json::array({1750000000}), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(usage::timestamp(c.value), c.want) << c.value.dump();
}

TEST(UsageRecord, WritesEveryKeyInOrder) {
  const usage::Usage u{usage::Provider::codex,
                       usage::UsageSource::session,
                       1718000000,
                       {{"5-hour", 42.0, 1750000000}, {"Weekly", std::nullopt, std::nullopt}}};
  // Comparing the text, not the JSON values, also fixes the order of the keys and that 42.0 is
  // written with its fraction.
  EXPECT_EQ(usage::to_json(u).dump(),
            R"({"provider":"codex","source":"session","observed_at":1718000000,"windows":[)"
            R"({"label":"5-hour","used_percent":42.0,"resets_at":1750000000},)"
            R"({"label":"Weekly","used_percent":null,"resets_at":null}]})");
  const usage::Usage none{usage::Provider::grok, usage::UsageSource::unavailable, std::nullopt, {}};
  EXPECT_EQ(usage::to_json(none).dump(),
            R"({"provider":"grok","source":"unavailable","observed_at":null,"windows":[]})");
}

TEST(Reader, AgentsWithoutFilesAreUnavailableAndLeaveTheMemory) {
  usage::Reader reader;
  // The entry lies outside the home folder used below; it must survive, since these providers
  // touch neither files nor memory.
  reader.record("/h/.claude.json", usage::Stamp{1, 2, 3}, std::nullopt);
  for (auto p : {usage::Provider::grok, usage::Provider::kimi, usage::Provider::gemini}) {
    const auto u = reader.read("/nonexistent-home", p);
    EXPECT_EQ(u, (usage::Usage{p, usage::UsageSource::unavailable, std::nullopt, {}}));
  }
  EXPECT_EQ(reader.remembered(), std::vector<std::filesystem::path>{"/h/.claude.json"});
}

TEST(Reader, MemoryAnswersOnlyAnEqualStamp) {
  usage::Reader reader;
  const usage::Reading r{{}, 5};
  // Device and inode identify the file for opening; they are no part of the stamp.
  reader.record("/a/b", usage::Stamp{10, 20, 30, 1, 1}, r);
  // Paths compare element by element, so the doubled slash finds the same entry. The outer
  // optional says the file is known, the inner one holds its reading.
  EXPECT_EQ(reader.look_up("/a//b", usage::Stamp{10, 20, 30, 2, 2}), std::optional(std::optional(r)));
  EXPECT_EQ(reader.look_up("/a/b", usage::Stamp{10, 20, 31}), std::nullopt);
  EXPECT_EQ(reader.look_up("/a/b", usage::Stamp{11, 20, 30}), std::nullopt);
  reader.record("/a/c", usage::Stamp{}, std::nullopt);
  // in_place builds a filled outer optional around an empty inner one, meaning a known file
  // without a usable reading. A plain nullopt would mean an unknown file.
  EXPECT_EQ(reader.look_up("/a/c", usage::Stamp{}), std::optional<std::optional<usage::Reading>>(std::in_place));
  reader.prune({"/a/c"});
  EXPECT_EQ(reader.remembered(), std::vector<std::filesystem::path>{"/a/c"});
}

namespace strict = app_lib::usage::strict;
// A shape only points at its members and at inner shapes, so these constants live at namespace
// scope and outlast every parse.
constexpr strict::Member kInner[] = {{"n"}};
constexpr strict::Shape kInnerShape{kInner};
constexpr strict::Member kOuter[] = {{"a"}, {"o", &kInnerShape}, {"whole"}};
constexpr strict::Shape kOuterShape{kOuter};

TEST(StrictJson, KeepsReadMembersAndRefusesRepeatedOnes) {
  // A record's repeated key counts only where the shape reads it. In the first row the doubled "a"
  // sits below the unread "x", so it is dropped unseen.
  struct {
    std::string text;
    std::optional<json> want;
  } cases[] = {
      {R"({"a":1,"x":{"big":[1,2,{"a":1,"a":2}]},"o":{"n":2,"m":3}})", json::parse(R"({"a":1,"o":{"n":2}})")},
      {R"( {"a":1} )"
       "\n",
       json::parse(R"({"a":1})")},
      // A repeated key among those read voids the document, at any level.
      {R"({"a":1,"a":2})", std::nullopt},
      {R"({"o":{"n":1,"n":1}})", std::nullopt},
      {R"({"o":{},"o":{}})", std::nullopt},
      // Repeats of unread keys, and inside a value kept whole, are no fault.
      {R"({"x":1,"x":2,"o":{"m":1,"m":2}})", json::parse(R"({"o":{}})")},
      {R"({"whole":{"k":1,"k":[2]}})", json::parse(R"({"whole":{"k":[2]}})")},
      // A read member keeps its kind when it is no object.
      {R"({"o":[1,{"n":1,"n":1}],"a":"t"})", json::parse(R"({"o":[],"a":"t"})")},
      {R"({"a":300.0})", json::parse(R"({"a":300.0})")},
      {R"([{"a":1}])", json::array()},
      {R"({"a":1} {"a":2})", std::nullopt},
      {R"({"a":1)", std::nullopt},
      {R"({"a":1e999})", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = strict::parse(c.text, kOuterShape);
    EXPECT_EQ(got, c.want) << c.text;
    // The JSON library holds 300 and 300.0 to be equal, so only the printed text can tell whether
    // the kind of number was kept.
    if (got && c.want) {
      EXPECT_EQ(got->dump(), c.want->dump()) << c.text;  // fractions stay fractions
    }
  }
}

// The values lie at the edges of both 64-bit ranges; a number with a fraction part is of neither
// kind, even 300.0.
TEST(StrictJson, IntegerKinds) {
  EXPECT_TRUE(strict::is_u64(json::parse("18446744073709551615")));
  EXPECT_FALSE(strict::is_u64(json::parse("-1")));
  EXPECT_FALSE(strict::is_u64(json::parse("300.0")));
  EXPECT_TRUE(strict::is_i64(json::parse("-9223372036854775808")));
  EXPECT_FALSE(strict::is_i64(json::parse("9223372036854775808")));
  EXPECT_FALSE(strict::is_i64(json::parse("1.5")));
}

}  // namespace
