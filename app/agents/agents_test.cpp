/*
 * Checks the search for installed agents against real files in temporary folders. A case lays out
 * files with make, points PATH and HOME at them and compares the paths that detect returns, slot
 * by slot, with the expected ones. The working directory matters as much as the environment,
 * because empty and relative PATH entries are looked up from it. A last test covers the JSON form
 * of one agent.
 */
#include "app/agents/agents.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>

#include "tests/support/workspace.hpp"

namespace {

namespace fs = std::filesystem;
using app_lib::agents::detect;
using Paths = std::array<std::optional<std::string>, 5>;  // claude, codex, grok, kimi, gemini

// plain has no execute bit (0600), other_only has just the one for others (0601), and exe has the
// owner's (0740).
enum class Kind { exe, plain, other_only, folder, link };
struct Made {
  std::string rel;
  Kind kind = Kind::exe;
  std::string target = {};  // for a link, relative to the root
};

// "@" at the start of a text stands for the case's own root.
std::string at(const fs::path& root, const std::string& text) {
  std::string out;
  // Each "@" is replaced, so "@/a:@/b" gives two entries under the root.
  for (char c : text) out += c == '@' ? root.string() : std::string(1, c);
  return out;
}

void make(const fs::path& root, const Made& m) {
  fs::path p = root / m.rel;
  fs::create_directories(p.parent_path());
  switch (m.kind) {
    case Kind::folder:
      fs::create_directories(p);
      return;
    case Kind::link:
      // The target is joined to the root and need not exist: "nowhere" gives a dangling link.
      fs::create_symlink(root / m.target, p);
      return;
    default:
      jeq_test::write_file(p, "#!/bin/sh\n");
  }
  fs::perms perms = m.kind == Kind::exe          ? fs::perms::owner_all | fs::perms::group_read
                    : m.kind == Kind::other_only ? fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_exec
                                                 : fs::perms::owner_read | fs::perms::owner_write;
  // Sets the mode outright, so the umask the file was created under has no say.
  fs::permissions(p, perms);
}

Paths paths() {
  auto found = detect();
  Paths out;
  // An EXPECT, as an ASSERT cannot be used in a function that returns a value; the loop is
  // therefore bounded by both sizes.
  EXPECT_EQ(found.size(), out.size());
  for (std::size_t i = 0; i < found.size() && i < out.size(); ++i) out[i] = found[i].path;
  return out;
}

// Runs in its own root, which is also the working directory, so relative
// PATH entries stay inside it.
class Detection : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = fs::current_path();
    fs::current_path(root_.path());
  }
  // Runs before root_ is destroyed, so the process is no longer inside that folder by then.
  void TearDown() override { fs::current_path(old_cwd_); }
  const fs::path& root() const { return root_.path(); }

 private:
  jeq_test::TempDir root_;
  fs::path old_cwd_;
};

// The slots of want follow KNOWN, and those left out are empty: {nullopt, "@/a/codex"} also
// demands that the other four are not found. With PATH "@/a::rel" the middle entry is empty, so
// kimi is reported as plain "kimi", and codex as "rel/codex".
TEST_F(Detection, FindsEachAgentWhereItsSearchOrderSays) {
  struct Case {
    const char* what;
    std::vector<Made> files;
    std::optional<std::string> path, home;
    Paths want;
  } cases[] = {
      {"neither PATH nor HOME", {{"bin/claude"}, {"h/.local/bin/codex"}}, std::nullopt, std::nullopt, {}},
      {"earlier PATH entry wins",
       {{"a/codex"}, {"b/codex"}},
       "@/a:@/b",
       std::nullopt,
       {std::nullopt, "@/a/codex"}},
      {"PATH before HOME",
       {{"a/claude"}, {"h/.local/bin/claude"}, {"h/.claude/local/claude"}},
       "@/a",
       "@/h",
       {"@/a/claude"}},
      {"HOME folders in their order",
       {{"h/.claude/local/claude"}, {"h/.local/bin/claude"}, {"h/.local/bin/grok"}, {"h/.kimi-code/bin/kimi"}},
       "@/empty",
       "@/h",
       {"@/h/.claude/local/claude", std::nullopt, "@/h/.local/bin/grok", "@/h/.kimi-code/bin/kimi"}},
      {"a link is reported under its own name",
       {{"real/grok-1.2"}, {"a/grok", Kind::link, "real/grok-1.2"}},
       "@/a",
       std::nullopt,
       {std::nullopt, std::nullopt, "@/a/grok"}},
      {"a dangling link, a folder and a file without execute bits are passed over",
       {{"a/grok", Kind::link, "nowhere"},
        {"a/gemini", Kind::folder},
        {"a/codex", Kind::plain},
        {"b/codex"},
        {"h/.grok/bin/grok"},
        {"h/.local/bin/gemini"}},
       "@/a:@/b",
       "@/h",
       {std::nullopt, "@/b/codex", "@/h/.grok/bin/grok", std::nullopt, "@/h/.local/bin/gemini"}},
      {"a link to a folder is no executable", {{"d", Kind::folder}, {"a/kimi", Kind::link, "d"}}, "@/a", "@/h", {}},
      {"the execute bit for others alone is enough", {{"a/gemini", Kind::other_only}}, "@/a", std::nullopt,
       {std::nullopt, std::nullopt, std::nullopt, std::nullopt, "@/a/gemini"}},
      {"an empty entry gives the bare name, a relative one stays relative",
       {{"kimi"}, {"rel/codex"}},
       "@/a::rel",
       std::nullopt,
       {std::nullopt, "rel/codex", std::nullopt, "kimi"}},
      {"an empty PATH is one empty entry", {{"claude"}}, "", std::nullopt, {"claude"}},
      {"a trailing slash is not doubled", {{"a/codex"}}, "@/a/", std::nullopt, {std::nullopt, "@/a/codex"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    jeq_test::TempDir dir;
    fs::current_path(dir.path());
    for (const auto& m : c.files) make(dir.path(), m);
    std::optional<std::string> path = c.path ? std::optional(at(dir.path(), *c.path)) : std::nullopt;
    std::optional<std::string> home = c.home ? std::optional(at(dir.path(), *c.home)) : std::nullopt;
    // Both variables are overridden in each case, so the machine's own PATH and HOME do not decide
    // the result. An empty PATH differs from an absent one: it counts as one entry, the working
    // directory.
    jeq_test::ScopedEnv path_env("PATH", path);
    jeq_test::ScopedEnv home_env("HOME", home);
    Paths want;
    for (std::size_t i = 0; i < want.size(); ++i) {
      if (c.want[i]) want[i] = at(dir.path(), *c.want[i]);
    }
    EXPECT_EQ(paths(), want);
    // Leaves dir before it goes out of scope at the end of the pass.
    fs::current_path(root());
  }
}

TEST_F(Detection, AnswersTheTableInOrderAndSeesAToolInstalledLater) {
  jeq_test::ScopedEnv path_env("PATH", (root() / "bin").string());
  jeq_test::ScopedEnv home_env("HOME", std::nullopt);
  auto first = detect();
  std::vector<std::pair<std::string, std::string>> names;
  for (const auto& a : first) names.emplace_back(a.command, a.label);
  EXPECT_EQ(names, (std::vector<std::pair<std::string, std::string>>{
                       {"claude", "Claude Code"}, {"codex", "Codex"}, {"grok", "Grok"}, {"kimi", "Kimi"},
                       {"gemini", "Gemini CLI"}}));
  // bin does not exist yet; make creates it below. The next answer must change without any reset,
  // which a cached result would break.
  EXPECT_EQ(paths(), Paths{});
  make(root(), {"bin/codex"});
  EXPECT_EQ(paths(), (Paths{std::nullopt, (root() / "bin/codex").string()}));
}

TEST(AgentJson, WritesCommandLabelPathInOrder) {
  using app_lib::agents::Agent;
  EXPECT_EQ(app_lib::agents::to_json(Agent{"kimi", "Kimi", std::nullopt}).dump(),
            R"({"command":"kimi","label":"Kimi","path":null})");
  // ff can never occur in UTF-8, so it is shown as U+FFFD, bytes ef bf bd.
  EXPECT_EQ(app_lib::agents::to_json(Agent{"codex", "Codex", "/opt/\xff/codex"}).dump(),
            "{\"command\":\"codex\",\"label\":\"Codex\",\"path\":\"/opt/\xEF\xBF\xBD/codex\"}");
}

}  // namespace
