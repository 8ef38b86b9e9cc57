/*
 * Checks the project records and the global rules against real files in a temporary configuration
 * home. The tests write JSON by hand or through the save functions, then compare the parsed record
 * or the exact bytes on disk. Reads are expected to fall back to defaults, while writes must
 * report a missing home.
 */
#include "app/config/project.hpp"

#include <gtest/gtest.h>

#include "tests/support/workspace.hpp"

namespace {

using namespace app_lib::config;
using jeq_test::ConfigHome;
using jeq_test::read_file;
using jeq_test::write_file;

TEST(Project, DefaultRecordWithoutAFileCreatesNothing) {
  ConfigHome home;
  Project p = project("/r");
  EXPECT_EQ(p, (Project{"/r", false, false, false, {}}));
  EXPECT_FALSE(std::filesystem::exists(home.jeq()));
}

// The hash input has no line feed, and a trailing slash is enough to select another file.
TEST(Project, FileNameIsTheSha1OfTheExactPath) {
  ConfigHome home;
  // printf '/r' | sha1sum
  EXPECT_EQ(project_file("/r")->filename(), "ccd2a96ebe41cb02.json");
  EXPECT_NE(*project_file("/r"), *project_file("/r/"));
  EXPECT_EQ(project_file("/r")->parent_path(), home.jeq() / "projects");
}

// The input has no "only_changed", yet the output does: the four known keys are written in fixed
// order, and the unknown "note" follows them.
TEST(Project, UndecideKeepsOtherFields) {
  ConfigHome home;
  write_file(*project_file("/r"), R"({"path": "/r", "rules_decided": true, "rules_tracked": true, "note": "x"})");
  Project p = project("/r");
  EXPECT_TRUE(p.rules_decided);
  EXPECT_FALSE(p.only_changed);
  ASSERT_TRUE(undecide("/r").has_value());
  EXPECT_EQ(read_file(*project_file("/r")),
            "{\n  \"path\": \"/r\",\n  \"only_changed\": false,\n  \"rules_decided\": false,\n"
            "  \"rules_tracked\": true,\n  \"note\": \"x\"\n}");
}

// Covers a wrong type for a flag, a wrong type for the path, a repeated key whose two values
// agree, and a document that is not an object.
TEST(Project, MalformedRecordsReadAsDefault) {
  const char* files[] = {R"({"path": "/r", "rules_decided": "yes"})", R"({"path": 1})",
                         R"({"rules_decided": true, "rules_decided": true})", "[]"};
  for (const char* text : files) {
    ConfigHome home;
    write_file(*project_file("/r"), text);
    EXPECT_EQ(project("/r"), (Project{"/r", false, false, false, {}})) << text;
  }
}

// The argument fills in the path just when the whole record falls back to the default; a valid
// record without one keeps the empty string.
TEST(Project, StoredRecordWithoutPathAnswersEmptyPath) {
  ConfigHome home;
  write_file(*project_file("/r"), R"({"rules_decided": true})");
  EXPECT_EQ(project("/r").path, "");
}

TEST(Project, SaveUsesThePathInsideTheRecord) {
  ConfigHome home;
  ASSERT_TRUE(save_project(Project{"/other", true, false, false, {}}).has_value());
  EXPECT_TRUE(std::filesystem::exists(*project_file("/other")));
  EXPECT_TRUE(project("/other").only_changed);
}

// Keys come back sorted, "rules" before "version", because json orders its keys. An unparsable
// document then reads the same as an absent one.
TEST(GlobalRules, RoundTripSortsKeys) {
  ConfigHome home;
  EXPECT_FALSE(global_rules().has_value());
  ASSERT_TRUE(save_global_rules(json::parse(R"({"version": 1, "rules": {}})")).has_value());
  EXPECT_EQ(read_file(home.jeq() / "rules.json"), "{\n  \"rules\": {},\n  \"version\": 1\n}");
  EXPECT_EQ(*global_rules(), json::parse(R"({"version": 1, "rules": {}})"));
  write_file(home.jeq() / "rules.json", "{");
  EXPECT_FALSE(global_rules().has_value());
}

TEST(Project, NoHome) {
  jeq_test::ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
  jeq_test::ScopedEnv user("HOME", std::nullopt);
  EXPECT_EQ(project("/r").path, "/r");
  EXPECT_FALSE(global_rules().has_value());
  EXPECT_EQ(save_project(Project{"/r", false, false, false, {}}).error(), "no home directory");
  EXPECT_EQ(undecide("/r").error(), "no home directory");
  EXPECT_EQ(save_global_rules(json::object()).error(), "no home directory");
}

}  // namespace
