/*
 * Tests how usage windows are built from JSON and how a reading is chosen between the two files in
 * a home folder. The first test calls claude_windows on parsed text; the others write files with
 * fixed modification times into a temporary home and read them through a Reader. Those times
 * matter twice: the status-line reading is dated by them, and the reader uses them to tell whether
 * a file changed.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/usage/usage.hpp"
#include "jeq_schema/text.hpp"
#include "tests/support/deep_json.hpp"
#include "tests/support/workspace.hpp"

namespace {

namespace usage = app_lib::usage;
namespace fs = std::filesystem;
using nlohmann::json;
using Windows = std::vector<usage::Window>;

// Windows are compared as whole lists, so the cases also fix the order: windows from keys come
// sorted, and scoped limits without a namesake follow in array order.
TEST(ClaudeWindows, LabelsFromKeysAndScopedLimits) {
  struct {
    const char* what;
    std::string map;
    Windows want;
  } cases[] = {
      {"five hour and weekly",
       R"({"five_hour":{"used_percentage":42,"resets_at":1750000000},"seven_day":{"used_percentage":7.5}})",
       {{"5-hour", 42.0, 1750000000}, {"Weekly", 7.5, std::nullopt}}},
      {"model windows after Weekly, in key order",
       R"({"seven_day_sonnet_4":{},"seven_day_opus":{},"seven_day":{},"seven_day_breakdown":{},)"
       R"("five_hour_extra":{},"six_hour":{},"limits":[],"seven_day_":{}})",
       {{"Weekly"}, {"Weekly \xc2\xb7 "}, {"Weekly \xc2\xb7 opus"}, {"Weekly \xc2\xb7 sonnet 4"}}},
      {"a scoped limit takes the place and label of its namesake",
       R"({"seven_day_opus":{"used_percentage":1},"five_hour":{},"limits":[)"
       R"({"kind":"weekly_scoped","group":"weekly","scope":{"model":{"display_name":"  Opus "}},"percent":30,"resets_at":"2025-06-01T10:00:00Z"},)"
       R"({"kind":"weekly_scoped","group":"monthly","scope":{"model":{"display_name":"Haiku"}}},)"
       R"({"kind":"weekly_scoped","group":"weekly","scope":{"model":{"display_name":" \t "}}},)"
       R"({"kind":"weekly_scoped","group":"weekly","scope":{"model":{"display_name":"Sonnet"}}},)"
       R"({"kind":"other","group":"weekly","scope":{"model":{"display_name":"Fable"}}},)"
       R"(7]})",
       {{"5-hour"}, {"Weekly \xc2\xb7 Opus", 30.0, 1748772000}, {"Weekly \xc2\xb7 Sonnet"}}},
      {"percents from 0 to 100 only, as numbers",
       R"({"seven_day_a":{"used_percentage":100},"seven_day_b":{"used_percentage":100.01},)"
       R"("seven_day_c":{"used_percentage":"42"},"seven_day_d":{"used_percentage":0},"seven_day_e":{"used_percentage":-0.5}})",
       {{"Weekly \xc2\xb7 a", 100.0},
        {"Weekly \xc2\xb7 b"},
        {"Weekly \xc2\xb7 c"},
        {"Weekly \xc2\xb7 d", 0.0},
        {"Weekly \xc2\xb7 e"}}},
      {"reset times", R"({"seven_day_a":{"resets_at":1750000000.5},"seven_day_b":{"resets_at":"tomorrow"},)"
                      R"("seven_day_c":{"resets_at":"1970-01-01T00:00:00Z"},"seven_day_d":{"resets_at":-5}})",
       {{"Weekly \xc2\xb7 a"}, {"Weekly \xc2\xb7 b"}, {"Weekly \xc2\xb7 c"}, {"Weekly \xc2\xb7 d"}}},
      {"entries that are no objects", R"({"five_hour":12,"seven_day":null,"seven_day_x":[]})", {}},
  };
  // The plain JSON parser is used here, so the shapes and limits of the file reader play no part.
  for (const auto& c : cases)
    EXPECT_EQ(usage::claude_windows(json::parse(c.map), "used_percentage"), c.want) << c.what;
}

// A file with its modification time set to the millisecond.
void put(const fs::path& path, const std::string& text, std::int64_t mtime_ms) {
  // Written first and dated afterwards, since writing sets the modification time anew.
  jeq_test::write_file(path, text);
  // The extra 123 ns must vanish when the time is cut to milliseconds: 1750000000900 becomes
  // 1750000000 s and 900000123 ns, and reads back as 1750000000900.
  const struct timespec times[2] = {{mtime_ms / 1000, (mtime_ms % 1000) * 1000000 + 123},
                                    {mtime_ms / 1000, (mtime_ms % 1000) * 1000000 + 123}};
  // A failure here leaves only this helper; the calling test goes on.
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Both arguments go in as raw JSON, so a case can pass "1750000000000.0" where an integer is
// wanted. The members beside the cache are there to be ignored.
std::string cache(std::string fetched, std::string utilization = R"({"five_hour":{"utilization":12}})") {
  return R"({"numStartups":3,"projects":{"/r":{"allowedTools":[]}},"cachedUsageUtilization":{"fetchedAtMs":)" +
         fetched + R"(,"utilization":)" + utilization + "}}";
}

// 42 here and 12 in the cache text tell which file an answer came from.
const std::string kStatus = R"({"session_id":"s","rate_limits":{"five_hour":{"used_percentage":42}}})";
const Windows kStatusWindows{{"5-hour", 42.0}};
const Windows kCacheWindows{{"5-hour", 12.0}};

// Each instance is a home of its own, at first without either file.
struct ClaudeHome {
  jeq_test::TempDir dir;
  fs::path status() const { return dir / ".config/jeq/usage/claude.json"; }
  fs::path config() const { return dir / ".claude.json"; }
  std::optional<usage::Sourced> read(usage::Reader& reader) const { return usage::claude(reader, dir.path()); }
};

// Each case writes the files it names, reads them with a new reader and checks source, time and,
// where given, windows.
TEST(ClaudeArm, TheNewerReadingWinsAndATieGoesToTheStatusLine) {
  constexpr std::int64_t t = 1750000000900;  // 12:00:00.900 in some day
  struct {
    const char* what;
    // No value means the file is not written.
    std::optional<std::string> status;
    std::optional<std::string> config;
    // No value means that no reading is expected at all.
    std::optional<usage::UsageSource> source;
    std::int64_t observed_ms = 0;
    std::optional<Windows> windows = std::nullopt;
  } cases[] = {
      {"status line only", kStatus, std::nullopt, usage::UsageSource::status_line, t, kStatusWindows},
      {"cache only", std::nullopt, cache("1750000000000"), usage::UsageSource::cache, 1750000000000, kCacheWindows},
      {"the same millisecond", kStatus, cache(std::to_string(t)), usage::UsageSource::status_line, t},
      {"a cache one millisecond later", kStatus, cache(std::to_string(t + 1)), usage::UsageSource::cache, t + 1,
       kCacheWindows},
      {"an empty map still beats an older cache", R"({"rate_limits":{}})", cache(std::to_string(t - 1)),
       usage::UsageSource::status_line, t},
      {"fetched at 0", std::nullopt, cache("0"), std::nullopt},
      {"fetched at a fraction makes the file unusable", std::nullopt, cache("1750000000000.0"), std::nullopt},
      {"no cache member", std::nullopt, R"({"cachedUsageUtilization":null,"x":1})", std::nullopt},
      {"a cache without utilization", std::nullopt, R"({"cachedUsageUtilization":{"fetchedAtMs":5}})", std::nullopt},
      {"a repeated cache member voids the file", std::nullopt,
       R"({"cachedUsageUtilization":{"fetchedAtMs":5,"utilization":{}},"cachedUsageUtilization":null})", std::nullopt},
      {"a repeated key inside the map counts its later value",
       R"({"rate_limits":{"five_hour":{"used_percentage":1},"five_hour":{"used_percentage":42}}})", std::nullopt,
       usage::UsageSource::status_line, t, kStatusWindows},
      {"rate limits null", R"({"rate_limits":null})", std::nullopt, std::nullopt},
      {"rate limits of another kind", R"({"rate_limits":[]})", std::nullopt, std::nullopt},
      {"half written", R"({"rate_limits":{"five_hour":)", std::nullopt, std::nullopt},
      {"no JSON document", "[] []", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    ClaudeHome home;
    if (c.status) put(home.status(), *c.status, t);
    // The configuration file is dated five seconds after the status file, yet the status line can
    // win: the cache is dated by fetchedAtMs, not by its file.
    if (c.config) put(home.config(), *c.config, t + 5000);
    usage::Reader reader;
    auto got = home.read(reader);
    ASSERT_EQ(got.has_value(), c.source.has_value()) << c.what;
    if (!got) continue;
    EXPECT_EQ(got->source, *c.source) << c.what;
    EXPECT_EQ(got->reading.observed_ms, c.observed_ms) << c.what;
    if (c.windows) {
      EXPECT_EQ(got->reading.windows, *c.windows) << c.what;
    }
  }
}

// Kept members are copied and written back, dropped ones only skipped: both
// count towards the nesting limit, past which the file is unreadable.
TEST(ClaudeArm, NestingPastTheLimitMakesTheFileUnreadable) {
  const std::size_t limit = jeq_schema::json_depth_limit;
  // Builds a status document nested depth levels deep, with the deep part either inside
  // rate_limits, which is kept, or under "x", which is skipped. depth must be at least 2, or the
  // subtraction wraps.
  const auto status = [](std::size_t depth, bool kept) {
    // The document and rate_limits are two levels; the rest nests below.
    const std::string deep = jeq_test::nested_json(depth - 2, !kept);
    return kept ? R"({"rate_limits":{"five_hour":{"used_percentage":42},"deep":)" + deep + "}}"
                : R"({"rate_limits":{"five_hour":{"used_percentage":42}},"x":[)" + deep + "]}";
  };
  // The limit itself must still be read, and one level more must not.
  std::vector<std::size_t> depths = {limit, limit + 1};
  depths.insert(depths.end(), std::begin(jeq_test::kHostileDepths), std::end(jeq_test::kHostileDepths));
  for (std::size_t depth : depths)
    for (bool kept : {false, true}) {
      ClaudeHome home;
      put(home.status(), status(depth, kept), 1750000000000);
      usage::Reader reader;
      EXPECT_EQ(home.read(reader).has_value(), depth <= limit) << depth << (kept ? " kept" : " dropped");
    }
}

// Both files exist only as links to usable ones, so a reader that followed links would find a
// reading.
TEST(ClaudeArm, LinksAreNotFollowedAndTheHomeDecidesThePlace) {
  ClaudeHome home;
  jeq_test::TempDir elsewhere;
  put(elsewhere / "real.json", cache("1750000000000"), 1000);
  put(elsewhere / "status.json", kStatus, 1000);
  fs::create_symlink(elsewhere / "real.json", home.config());
  fs::create_directories(home.status().parent_path());
  fs::create_symlink(elsewhere / "status.json", home.status());
  // Where XDG_CONFIG_HOME would point: never looked at.
  put(home.dir / "xdg/jeq/usage/claude.json", kStatus, 1000);
  jeq_test::ScopedEnv xdg("XDG_CONFIG_HOME", (home.dir / "xdg").string());
  usage::Reader reader;
  EXPECT_EQ(home.read(reader), std::nullopt);
  // Only files that yield a stamp are recorded, so neither link leaves a trace in the reader's
  // memory.
  EXPECT_TRUE(reader.remembered().empty());
  // A folder in the file's place is no file either.
  fs::remove(home.config());
  fs::create_directory(home.config());
  EXPECT_EQ(home.read(reader), std::nullopt);
}

TEST(ClaudeArm, RemembersByStampAndForgetsCodexFiles) {
  ClaudeHome home;
  put(home.status(), kStatus, 1750000000000);
  usage::Reader reader;
  // A path that is not one of the two files looked at here; reading must drop it from memory.
  reader.record(home.dir / ".codex/sessions/2025/06/01/rollout-a.jsonl", usage::Stamp{}, std::nullopt);
  const auto first = home.read(reader);
  ASSERT_TRUE(first);
  // Only the status file: the configuration file does not exist and so was not recorded.
  EXPECT_EQ(reader.remembered(), std::vector<fs::path>{home.status()});
  // Same size and time, new text: answered from memory with the old time.
  std::string changed = kStatus;
  // "43" is as long as "42", which keeps the file size unchanged.
  changed.replace(changed.find("42"), 2, "43");
  put(home.status(), changed, 1750000000000);
  auto again = home.read(reader);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->reading, first->reading);
  // One second later the stamp differs, so the file is parsed again and its new percentage and
  // time come through.
  put(home.status(), changed, 1750000001000);
  again = home.read(reader);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->reading.windows.at(0).used_percent, 43.0);
  EXPECT_EQ(again->reading.observed_ms, 1750000001000);

  // Read this way, the time comes in whole seconds: 1750000001000 ms becomes 1750000001.
  const auto u = reader.read(home.dir.path(), usage::Provider::claude);
  EXPECT_EQ(u.source, usage::UsageSource::status_line);
  EXPECT_EQ(u.observed_at, 1750000001);
}

}  // namespace
