/*
 * Checks the exclude file, the stored decision and the choice of rules against real repositories
 * and a temporary configuration home. A parameterised suite compares the exclude file byte for
 * byte before and after set_tracked(). The other tests cover the refusal for committed files,
 * folders without git, a missing home, symbolic links, the order in which rule sources are tried,
 * and the creation of jeq.json.
 */
#include "app/config/repo_rules.hpp"

#include <gtest/gtest.h>

#include "app/config/project.hpp"
#include "tests/support/workspace.hpp"

namespace {

namespace fs = std::filesystem;
using namespace app_lib::config;
using jeq_test::ConfigHome;
using jeq_test::read_file;
using jeq_test::Repo;
using jeq_test::write_file;

const std::string kComment(kExcludeComment);

// Sizes are in bytes: the comment has 59 characters, but its dash takes three bytes in UTF-8,
// which makes 61.
TEST(RepoRules, FixedTexts) {
  EXPECT_EQ(kExcludeComment.size(), 61u);
  EXPECT_EQ(kCommittedRefusal.size(), 180u);
}

struct ExcludeCase {
  const char* name;
  std::string before;  // "<none>" for no file
  bool track;
  std::string after;
};

// GoogleTest finds this by argument type and prints the case name in failures instead of the raw
// bytes of the struct.
void PrintTo(const ExcludeCase& c, std::ostream* os) { *os << c.name; }

class ExcludeTest : public testing::TestWithParam<ExcludeCase> {};

TEST_P(ExcludeTest, RewritesTheExcludeFile) {
  const auto& c = GetParam();
  ConfigHome home;
  Repo repo;
  if (c.before != "<none>") write_file(exclude_file(repo.root()), c.before);
  else fs::remove(exclude_file(repo.root()));
  auto got = set_tracked(repo.root().string(), c.track);
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(read_file(exclude_file(repo.root())), c.after);
  EXPECT_TRUE(got->decided);
  // Holds for "/jeq.json" too, since excluded() matches the bare name and not that pattern.
  EXPECT_EQ(got->excluded, !c.track);
  Project p = project(repo.root().string());
  EXPECT_TRUE(p.rules_decided);
  EXPECT_EQ(p.rules_tracked, c.track);
}

// The cases fix the edges of the rewrite: an unterminated line is closed before the addition, an
// existing entry leaves the file unchanged, CRLF becomes LF, trailing blank lines collapse, and a
// name the user added is removed like ours. The last case lacks a final line feed and must stay
// so, which shows that share() was not run.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExcludeTest,
    testing::Values(
        ExcludeCase{"private_after_unterminated", "target", false, "target\n" + kComment + "\njeq.json\n"},
        ExcludeCase{"private_without_file", "<none>", false, kComment + "\njeq.json\n"},
        ExcludeCase{"private_when_already_excluded", "  jeq.json \n", false, "  jeq.json \n"},
        ExcludeCase{"share_crlf", "node_modules\r\n" + kComment + "\r\njeq.json\r\n", true, "node_modules\n"},
        ExcludeCase{"share_only_ours", kComment + "\njeq.json\n", true, "\n"},
        ExcludeCase{"share_removes_users_line", "a\n  jeq.json  \nb\n\n\n", true, "a\nb\n"},
        ExcludeCase{"share_not_excluded_untouched", "/jeq.json", true, "/jeq.json"}),
    [](const auto& info) { return std::string(info.param.name); });

// The refusal must come before any change: the tracking state is equal before and after, and no
// project record appears.
TEST(RepoRules, KeepingACommittedFilePrivateIsRefused) {
  ConfigHome home;
  Repo repo;
  repo.write("jeq.json", "{}\n");
  repo.commit_all();
  Tracking before = tracking(repo.root().string());
  EXPECT_TRUE(before.tracked);
  EXPECT_TRUE(before.present);
  auto got = set_tracked(repo.root().string(), false);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), kCommittedRefusal);
  EXPECT_EQ(tracking(repo.root().string()), before);
  EXPECT_FALSE(fs::exists(*project_file(repo.root().string())));
}

// keep_private() creates .git/info when it is missing, so the folder passes is_repo() afterwards
// although git never initialised it.
TEST(RepoRules, PrivateInAFolderWithoutGit) {
  ConfigHome home;
  jeq_test::TempDir dir;
  EXPECT_FALSE(is_repo(dir.path()));
  auto got = set_tracked(dir.path().string(), false);
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(read_file(dir / ".git/info/exclude"), kComment + "\njeq.json\n");
  EXPECT_TRUE(is_repo(dir.path()));
}

// The exclude file is written before the record, so the call reports an error while the exclusion
// is already in place.
TEST(RepoRules, NoHomeChangesTheExcludeFileThenFails) {
  jeq_test::ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
  jeq_test::ScopedEnv user("HOME", std::nullopt);
  Repo repo;
  auto got = set_tracked(repo.root().string(), false);
  EXPECT_EQ(got.error(), "no home directory");
  EXPECT_TRUE(excluded(repo.root()));
}

TEST(RepoRules, ExcludeFileLinkIsNotFollowed) {
  ConfigHome home;
  Repo repo;
  jeq_test::TempDir outside;
  write_file(outside / "victim", "keep");
  // The link needs a free name, so an exclude file made with the repository has to go first.
  fs::remove(exclude_file(repo.root()));
  fs::create_symlink(outside / "victim", exclude_file(repo.root()));
  EXPECT_FALSE(set_tracked(repo.root().string(), false).has_value());
  EXPECT_EQ(read_file(outside / "victim"), "keep");
}

// The three stages build on each other. The valid global rules are still stored when the broken
// project file is written, so an absent value there proves that they are not used as a substitute.
TEST(RepoRules, RulesSources) {
  ConfigHome home;
  Repo repo;
  Rules none = rules(repo.root());
  EXPECT_EQ(none.path, (repo / "jeq.json").string());
  EXPECT_FALSE(none.present);
  EXPECT_EQ(none.source, "default");
  EXPECT_FALSE(none.value.has_value());

  ASSERT_TRUE(save_global_rules(json::parse(R"({"version": 1})")).has_value());
  Rules global = rules(repo.root());
  EXPECT_EQ(global.source, "global");
  EXPECT_EQ(*global.value, json::parse(R"({"version": 1})"));

  repo.write("jeq.json", "{");
  Rules broken = rules(repo.root());
  EXPECT_TRUE(broken.present);
  EXPECT_EQ(broken.source, "project");
  EXPECT_FALSE(broken.value.has_value());
  ASSERT_TRUE(broken.trouble.has_value());
  EXPECT_FALSE(broken.trouble->empty());
  // An absent value is written as an explicit null, so the key is still there for a reader of the
  // JSON.
  EXPECT_EQ(pretty(to_json(broken)).find("\"value\": null") != std::string::npos, true);
}

// Starts without global rules, which gives an empty object, and ends with global rules copied in
// sorted key order. In between, the hand-written text has no final line feed, so a rewrite would
// show.
TEST(RepoRules, CreateProjectRules) {
  ConfigHome home;
  Repo repo;

  auto made = create_project_rules(repo.root());
  ASSERT_TRUE(made.has_value()) << made.error();
  EXPECT_EQ(read_file(repo / "jeq.json"), "{}\n");
  EXPECT_EQ(made->source, "project");
  EXPECT_FALSE(fs::exists(repo / "jeq.writing"));

  // An existing file is answered, not rewritten.
  repo.write("jeq.json", "{\"b\":1}");
  auto again = create_project_rules(repo.root());
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(read_file(repo / "jeq.json"), "{\"b\":1}");
  EXPECT_EQ(pretty(to_json(*again)), pretty(to_json(rules(repo.root()))));

  fs::remove(repo / "jeq.json");
  ASSERT_TRUE(save_global_rules(json::parse(R"({"version": 1, "rules": {"a": {"weight": 2.5}}})")).has_value());
  ASSERT_TRUE(create_project_rules(repo.root()).has_value());
  EXPECT_EQ(read_file(repo / "jeq.json"),
            "{\n  \"rules\": {\n    \"a\": {\n      \"weight\": 2.5\n    }\n  },\n  \"version\": 1\n}\n");
}

// "blocker" is a regular file and cannot contain jeq.json, so the failure must come back as an
// error and not as default rules.
TEST(RepoRules, CreationFailsBelowAFile) {
  ConfigHome home;
  jeq_test::TempDir dir;
  write_file(dir / "blocker", "x");
  EXPECT_FALSE(create_project_rules(dir / "blocker").has_value());
}

}  // namespace
