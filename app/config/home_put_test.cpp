/*
 * Covers where the configuration home lies and how put writes a file into place. The home cases
 * run as one parameterised test over settings of two environment variables. The put tests look at
 * the returned error or at what is on disk afterwards: the target, the temporary beside it and
 * files that must stay untouched.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/config/home.hpp"
#include "app/config/put.hpp"
#include "tests/support/workspace.hpp"

namespace {

namespace fs = std::filesystem;
using jeq_test::ScopedEnv;
using jeq_test::TempDir;

// For the two variables, no value means unset, which is kept apart from set but empty; no expected
// value means that home() finds nothing.
struct HomeCase {
  const char* name;
  std::optional<std::string> xdg;
  std::optional<std::string> home;
  std::optional<std::string> expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes.
void PrintTo(const HomeCase& c, std::ostream* os) { *os << c.name; }

class HomeTest : public testing::TestWithParam<HomeCase> {};

TEST_P(HomeTest, FollowsTheEnvironment) {
  const auto& c = GetParam();
  ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
  ScopedEnv home("HOME", c.home);
  auto got = app_lib::config::home();
  if (c.expected) {
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->string(), *c.expected);
  } else {
    EXPECT_FALSE(got.has_value());
  }
}

// The last argument names each instance, so case names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, HomeTest,
    testing::Values(HomeCase{"xdg", "/x", "/Users/a", "/x/jeq"},
                    HomeCase{"xdg_relative", "rel", std::nullopt, "rel/jeq"},
                    HomeCase{"xdg_blank_counts", " ", std::nullopt, " /jeq"},
                    HomeCase{"xdg_empty_uses_home", "", "/Users/a", "/Users/a/.config/jeq"},
                    HomeCase{"home_only", std::nullopt, "/Users/a", "/Users/a/.config/jeq"},
                    HomeCase{"empty_home_is_none", std::nullopt, "", std::nullopt},
                    HomeCase{"neither", std::nullopt, std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Put, CreatesParentsAndLeavesNoTemporaryFile) {
  TempDir dir;
  fs::path target = dir / "a" / "b" / "settings.json";
  ASSERT_TRUE(app_lib::config::put(target, "{}").has_value());
  EXPECT_EQ(jeq_test::read_file(target), "{}");
  EXPECT_FALSE(fs::exists(dir / "a" / "b" / "settings.writing"));
  ASSERT_TRUE(app_lib::config::put(target, "[]").has_value());
  EXPECT_EQ(jeq_test::read_file(target), "[]");
}

// sub cannot be created below a regular file, so the error names that directory, the target's
// parent, and not the target.
TEST(Put, FailsWhenAFileStandsInPlaceOfTheParent) {
  TempDir dir;
  jeq_test::write_file(dir / "blocker", "x");
  fs::path target = dir / "blocker" / "sub" / "settings.json";
  auto put = app_lib::config::put(target, "{}");
  ASSERT_FALSE(put.has_value());
  EXPECT_TRUE(put.error().starts_with((dir / "blocker" / "sub").string() + ": ")) << put.error();
  EXPECT_FALSE(fs::exists(dir / "blocker" / "sub" / "settings.writing"));
}

// In std::filesystem "/" is its own parent, so looking for an empty parent path would catch "" but
// not "/".
TEST(Put, NoParentDirectory) {
  EXPECT_EQ(app_lib::config::put("", "x").error(), "no parent directory");
  EXPECT_EQ(app_lib::config::put("/", "x").error(), "no parent directory");
}

TEST(Put, NeverWritesThroughPlantedLinks) {
  TempDir dir;
  TempDir outside;
  jeq_test::write_file(outside / "victim", "keep");
  // A link under the temporary name, and one at the target itself.
  fs::create_symlink(outside / "victim", dir / "jeq.writing");
  fs::create_symlink(outside / "victim", dir / "jeq.json");
  ASSERT_TRUE(app_lib::config::put(dir / "jeq.json", "{}\n").has_value());
  EXPECT_EQ(jeq_test::read_file(outside / "victim"), "keep");
  // is_symlink looks at the entry itself, so this shows that the link was replaced, not followed.
  EXPECT_FALSE(fs::is_symlink(dir / "jeq.json"));
  EXPECT_EQ(jeq_test::read_file(dir / "jeq.json"), "{}\n");
}

// A leftover may be another writer's temporary in use: it is left alone.
TEST(Put, WritesPastALeftoverTemporaryFile) {
  TempDir dir;
  // At 16 bytes against 2, the old text would show in rules.json if this file were reused without
  // being truncated.
  jeq_test::write_file(dir / "rules.writing", "stale and longer");
  ASSERT_TRUE(app_lib::config::put(dir / "rules.json", "{}").has_value());
  EXPECT_EQ(jeq_test::read_file(dir / "rules.json"), "{}");
  EXPECT_EQ(jeq_test::read_file(dir / "rules.writing"), "stale and longer");
}

}  // namespace
