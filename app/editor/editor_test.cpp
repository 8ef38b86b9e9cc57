/*
 * Runs of() on temporary repositories and compares the whole Editor, so a wrong value in a key
 * that a case does not name fails too. The table varies the text of the project file; the other
 * two tests put a symbolic link or a directory in its place. The last one also pins the key order
 * and the exact JSON that to_json gives.
 */
#include "app/editor/editor.hpp"

#include <gtest/gtest.h>

#include "tests/support/workspace.hpp"

namespace {

using app_lib::editor::Editor;

TEST(EditorSettings, FromTheProjectFile) {
  Editor defaults;
  Editor tab2;
  tab2.tab_size = 2;
  Editor never;
  never.wrap = "never";
  Editor custom;
  custom.prose = {"markdown"};
  // The largest value 32 bits hold; the table's 4294967296 is one more and falls back to the
  // defaults.
  custom.tab_size = 4294967295u;
  struct {
    const char* text;  // nullptr: no jeq.json
    Editor want;
  } cases[] = {
      {nullptr, defaults},
      {"not json", defaults},
      {"[]", defaults},
      {R"({"version": 1})", defaults},
      {R"({"editor": {"tab_size": 2}})", tab2},
      {R"({"editor": {"tab_size": -1}})", defaults},
      {R"({"editor": {"tab_size": 2.5}})", defaults},
      {R"({"editor": {"tab_size": 4294967296}})", defaults},
      {R"({"editor": {"wrap": "never", "theme": "dark"}})", never},
      {R"({"editor": {"prose": ["markdown"], "tab_size": 4294967295}})", custom},
      {R"({"editor": {"wrap": "never", "tab_size": 2, "prose": [1]}})", defaults},
      {R"({"editor": {"wrap": 1, "tab_size": 2}})", defaults},
      {R"({"editor": {"tab_size": 2, "tab_size": 2}})", defaults},
      {R"({"editor": null})", defaults},
  };
  // A fresh directory per case keeps one case's file from being read by the next.
  for (const auto& c : cases) {
    jeq_test::TempDir dir;
    if (c.text != nullptr) jeq_test::write_file(dir / "jeq.json", c.text);
    EXPECT_EQ(app_lib::editor::of(dir.path()), c.want) << (c.text ? c.text : "(none)");
  }
}

TEST(EditorSettings, ALinkOutOfTheRepositoryIsNotRead) {
  jeq_test::TempDir outside, repo;
  jeq_test::write_file(outside / "jeq.json", R"({"editor": {"tab_size": 2}})");
  jeq_test::write_file(repo / "own.json", R"({"editor": {"tab_size": 2}})");
  std::filesystem::create_symlink(outside / "jeq.json", repo / "jeq.json");
  EXPECT_EQ(app_lib::editor::of(repo.path()), Editor{});
  std::filesystem::remove(repo / "jeq.json");
  // The target is relative, so it resolves from the link's own directory and stays in the
  // repository. A tab_size of 2 shows the link was followed, as the default is 0.
  std::filesystem::create_symlink("own.json", repo / "jeq.json");
  EXPECT_EQ(app_lib::editor::of(repo.path()).tab_size, 2u);
}

TEST(EditorSettings, DirectoryInsteadOfAFile) {
  jeq_test::TempDir dir;
  std::filesystem::create_directory(dir / "jeq.json");
  EXPECT_EQ(app_lib::editor::of(dir.path()), Editor{});
  EXPECT_EQ(app_lib::editor::to_json(Editor{}).dump(),
            R"({"wrap":"prose","prose":["markdown","mdx","plaintext","restructuredtext","asciidoc"],"tab_size":0})");
}

}  // namespace
