/*
 * Exercises the settings record through real files in a temporary configuration home. The cases
 * cover reading defaults, refusing malformed input, keeping unknown keys and replacing the file on
 * save. Several compare the exact bytes on disk, so key order and indentation are part of what
 * they pin down.
 */
#include "app/config/settings.hpp"

#include <gtest/gtest.h>

#include "jeq_schema/text.hpp"
#include "tests/support/deep_json.hpp"
#include "tests/support/workspace.hpp"

namespace {

using namespace app_lib::config;
using jeq_test::ConfigHome;
using jeq_test::read_file;
using jeq_test::write_file;

constexpr const char* kDefaults =
    "{\n  \"theme\": \"system\",\n  \"watch\": true,\n  \"only_changed\": false,\n  \"onboarded\": false,\n"
    "  \"language\": \"en\",\n  \"mcp\": [],\n  \"terminal_dock\": \"bottom\"\n}";

TEST(Settings, DefaultsWithoutAFile) {
  ConfigHome home;
  EXPECT_EQ(pretty(to_json(settings())), kDefaults);
}

// With both variables unset no home can be found: reading still answers with the defaults, while
// saving has to report the error.
TEST(Settings, NoHome) {
  jeq_test::ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
  jeq_test::ScopedEnv user("HOME", std::nullopt);
  EXPECT_EQ(settings(), Settings{});
  EXPECT_EQ(save_settings(Settings{}).error(), "no home directory");
}

// Every text but the last sets onboarded to true, so a reader that kept the good keys and dropped
// the bad one would differ from the default record.
TEST(Settings, MalformedFilesGiveTheWholeDefaults) {
  const char* files[] = {
      R"({"watch": "yes", "onboarded": true})",
      R"({"terminal_dock": "left", "onboarded": true})",
      R"({"theme": "dark", "theme": "light", "onboarded": true})",
      R"({"mcp": [1], "onboarded": true})",
      R"({"language": null, "onboarded": true})",
      R"([{"onboarded": true}])",
      "{\"onboarded\": true} trailing",
      "{\"theme\": \"\xff\"}",
  };
  for (const char* text : files) {
    ConfigHome home;
    write_file(home.jeq() / "settings.json", text);
    EXPECT_EQ(settings(), Settings{}) << text;
    // Reading must not repair the file: the broken text is still there byte for byte.
    EXPECT_EQ(read_file(home.jeq() / "settings.json"), text);
  }
}

// A kept key is written back, so a file nesting past the limit reads as the
// defaults and the next save writes them.
TEST(Settings, NestingPastTheLimitGivesTheDefaults) {
  std::vector<std::size_t> depths = {jeq_schema::json_depth_limit};
  depths.insert(depths.end(), std::begin(jeq_test::kHostileDepths), std::end(jeq_test::kHostileDepths));
  for (std::size_t depth : depths) {
    ConfigHome home;
    // The outer object is one level itself, so the inner value asks for depth - 1.
    const std::string text = R"({"onboarded": true, "zoom": )" + jeq_test::nested_json(depth - 1) + "}";
    write_file(home.jeq() / "settings.json", text);
    const Settings read = settings();
    // A file exactly at the limit still reads and gives true; at a greater depth the whole record
    // falls back, and onboarded with it.
    EXPECT_EQ(read.onboarded, depth <= jeq_schema::json_depth_limit) << depth;
    ASSERT_TRUE(save_settings(read).has_value());
    EXPECT_EQ(settings(), read);
  }
}

// The input order zoom, b, a comes out as a, b, zoom. The object inside a is sorted too, x before
// y, because json objects keep their members by key.
TEST(Settings, UnknownKeysAreKeptSortedAfterTheKnownOnes) {
  ConfigHome home;
  write_file(home.jeq() / "settings.json", R"({"zoom": 2, "theme": "dark", "b": 1, "a": {"y": 1, "x": 2}})");
  Settings s = settings();
  EXPECT_EQ(s.theme, "dark");
  EXPECT_TRUE(s.watch);
  ASSERT_TRUE(save_settings(s).has_value());
  EXPECT_EQ(read_file(home.jeq() / "settings.json"),
            "{\n  \"theme\": \"dark\",\n  \"watch\": true,\n  \"only_changed\": false,\n  \"onboarded\": false,\n"
            "  \"language\": \"en\",\n  \"mcp\": [],\n  \"terminal_dock\": \"bottom\",\n"
            "  \"a\": {\n    \"x\": 2,\n    \"y\": 1\n  },\n  \"b\": 1,\n  \"zoom\": 2\n}");
}

TEST(Settings, SavingReplacesTheFileWhole) {
  ConfigHome home;
  write_file(home.jeq() / "settings.json", R"({"theme": "dark", "watch": false, "zoom": 2})");
  // The argument names only theme, so watch takes its default of true and zoom is gone after the
  // save: nothing is merged from the old file.
  auto arg = settings_from(json::parse(R"({"theme": "light"})"));
  ASSERT_TRUE(arg.has_value());
  ASSERT_TRUE(save_settings(*arg).has_value());
  Settings back = settings();
  EXPECT_EQ(back.theme, "light");
  EXPECT_TRUE(back.watch);
  EXPECT_TRUE(back.other.empty());
}

TEST(Settings, ArgumentsThatAreRejected) {
  const char* args[] = {R"({"terminal_dock": "left"})", R"({"mcp": [1]})", R"({"watch": null})", R"("x")"};
  for (const char* text : args) {
    auto got = settings_from(json::parse(text));
    EXPECT_FALSE(got.has_value()) << text;
  }
  // A repeated name in mcp is accepted and both copies stay, hence the size of 2.
  auto right = settings_from(json::parse(R"({"terminal_dock": "right", "mcp": ["claude", "claude"]})"));
  ASSERT_TRUE(right.has_value());
  EXPECT_EQ(right->terminal_dock, TerminalDock::right);
  EXPECT_EQ(right->mcp.size(), 2u);
}

TEST(Settings, FirstWriteCreatesTheHome) {
  ConfigHome home;
  // Shows that the directory is made by the save below and not by the fixture.
  ASSERT_FALSE(std::filesystem::exists(home.jeq()));
  ASSERT_TRUE(save_settings(Settings{}).has_value());
  EXPECT_EQ(read_file(home.jeq() / "settings.json"), kDefaults);
}

}  // namespace
