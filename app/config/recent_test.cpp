/*
 * Checks how recent.json is read, reordered, trimmed and rewritten, using a temporary
 * configuration home. Most tests prepare the list through remember() or by hand-written JSON, make
 * one change, then look at the returned list or at the bytes on disk. Together they fix two
 * contrasts: unreadable content is treated as an empty list, but a missing home is an error for
 * the writers.
 */
#include "app/config/recent.hpp"

#include <gtest/gtest.h>

#include "tests/support/workspace.hpp"

namespace {

using namespace app_lib::config;
using jeq_test::ConfigHome;
using jeq_test::read_file;
using jeq_test::write_file;

// Covers trailing slashes and "." components, which are skipped, and the paths that have no usable
// last component and so come back whole.
TEST(ProjectName, LastComponent) {
  struct {
    const char* path;
    const char* name;
  } cases[] = {{"/Users/a/app", "app"}, {"/Users/a/app/", "app"}, {"/Users/a/app/.", "app"},
               {"/", "/"},              {"/a/..", "/a/.."},      {".", "."},
               {"", ""},                {"rel/x//", "x"},        {"a/./b", "b"}};
  for (const auto& c : cases) EXPECT_EQ(project_name(c.path), c.name) << c.path;
}

// After the first two calls the list is /b, /a. Remembering /a again must bring it forward with
// its scores, without leaving a second entry.
TEST(Recent, RememberMovesToTheFrontAndKeepsScores) {
  ConfigHome home;
  ASSERT_TRUE(remember("/a").has_value());
  ASSERT_TRUE(remember("/b").has_value());
  ASSERT_TRUE(remember_score("/a", {{"security", 91}, {"quality", 78}}).has_value());
  auto list = remember("/a");
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].path, "/a");
  EXPECT_EQ((*list)[0].name, "a");
  ASSERT_TRUE((*list)[0].scores.has_value());
  EXPECT_EQ((*list)[0].scores->at("quality"), 78u);
  EXPECT_TRUE((*list)[0].scored_at.has_value());
  EXPECT_EQ(recent(), *list);
  EXPECT_TRUE(read_file(home.jeq() / "recent.json").ends_with("]"));
}

// The loop fills the list with /p0 to /p11. Adding /new makes thirteen, so /p0 falls off the end
// and /p1 becomes the last.
TEST(Recent, KeepsTwelve) {
  ConfigHome home;
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(remember("/p" + std::to_string(i)).has_value());
  auto list = remember("/new");
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->size(), 12u);
  EXPECT_EQ(list->front().path, "/new");
  EXPECT_EQ(list->back().path, "/p1");
}

// Both /a entries are replaced by one new entry, which takes scored_at 3 from the first of them;
// /b stays behind it.
TEST(Recent, HandWrittenDuplicatesAllGo) {
  ConfigHome home;
  write_file(home.jeq() / "recent.json",
             R"([{"path": "/a", "at": 1, "name": "a", "scores": {"q": 5}, "scored_at": 3},
                 {"path": "/b", "at": 1, "name": "b"},
                 {"path": "/a", "at": 2, "name": "a"}])");
  auto list = remember("/a");
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].scored_at, 3u);
  EXPECT_EQ((*list)[1].path, "/b");
}

TEST(Recent, RememberScoreOfAnUnknownPathWritesNothing) {
  ConfigHome home;
  std::string text = R"([{"path": "/a", "at": 1, "name": "a"}])";
  write_file(home.jeq() / "recent.json", text);
  auto list = remember_score("/zzz", {{"q", 1}});
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(list->size(), 1u);
  // The text is on one line, unlike what pretty() produces, so a rewrite would show here even if
  // the content were equal.
  EXPECT_EQ(read_file(home.jeq() / "recent.json"), text);
}

// /a stays second after scoring, and the second call leaves {"s": 2} alone: "q" from the first
// call is gone.
TEST(Recent, RememberScoreKeepsThePlace) {
  ConfigHome home;
  ASSERT_TRUE(remember("/a").has_value());
  ASSERT_TRUE(remember("/b").has_value());
  ASSERT_TRUE(remember_score("/a", {{"q", 1}}).has_value());
  auto list = remember_score("/a", {{"s", 2}});
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ((*list)[1].path, "/a");
  EXPECT_EQ(*(*list)[1].scores, (Scores{{"s", 2}}));
}

// The path is not in the list and no file existed, yet an empty array is written.
TEST(Recent, ForgetRewritesAlways) {
  ConfigHome home;
  auto list = forget("/none");
  ASSERT_TRUE(list.has_value());
  EXPECT_TRUE(list->empty());
  EXPECT_EQ(read_file(home.jeq() / "recent.json"), "[]");
}

// In order: a missing name, a negative time, a fractional time, a score one above the 32-bit
// maximum, a repeated key, and an object where the array belongs. A following remember() starts a
// new list of one entry.
TEST(Recent, UnreadableFilesCountAsEmpty) {
  const char* files[] = {
      R"([{"path": "/a", "at": 1}])",
      R"([{"path": "/a", "at": -1, "name": "a"}])",
      R"([{"path": "/a", "at": 1.5, "name": "a"}])",
      R"([{"path": "/a", "at": 1, "name": "a", "scores": {"q": 4294967296}}])",
      R"([{"path": "/a", "at": 1, "name": "a", "name": "b"}])",
      R"({"path": "/a"})",
  };
  for (const char* text : files) {
    ConfigHome home;
    write_file(home.jeq() / "recent.json", text);
    EXPECT_TRUE(recent().empty()) << text;
    auto list = remember("/n");
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(list->size(), 1u) << text;
  }
}

// Forgetting a path that is not listed serves as a plain load and save, which shows what survives:
// unknown keys and null scores do not.
TEST(Recent, ExtraKeysAreDroppedAndAbsentScoresNotWritten) {
  ConfigHome home;
  write_file(home.jeq() / "recent.json",
             R"([{"path": "/a", "at": 7, "name": "a", "extra": true, "scores": null, "extra2": 1}])");
  ASSERT_EQ(recent().size(), 1u);
  ASSERT_TRUE(forget("/x").has_value());
  EXPECT_EQ(read_file(home.jeq() / "recent.json"),
            "[\n  {\n    \"path\": \"/a\",\n    \"at\": 7,\n    \"name\": \"a\"\n  }\n]");
}

TEST(Recent, NoHome) {
  jeq_test::ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
  jeq_test::ScopedEnv user("HOME", std::nullopt);
  EXPECT_TRUE(recent().empty());
  EXPECT_EQ(remember("/a").error(), "no home directory");
  EXPECT_EQ(remember_score("/a", {}).error(), "no home directory");
  EXPECT_EQ(forget("/a").error(), "no home directory");
}

}  // namespace
