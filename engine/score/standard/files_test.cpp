/*
 * Checks the path and UTF-8 helpers against literal tables, with no file involved.
 */
#include <gtest/gtest.h>

#include "files.hpp"

namespace jeq_score::files {
namespace {

// Empty parts vanish, so "a/b/" and "a//b" both give "a". A leading "." counts as a part in "./a"
// but is dropped inside "/a/./b".
TEST(Files, ParentComesFromThePathText) {
  struct Case {
    const char* path;
    std::optional<std::string> parent;
  } cases[] = {{"/a/b", "/a"}, {"/a", "/"}, {"/", std::nullopt}, {"a", ""},       {"", std::nullopt},
               {"./a", "."},   {".", ""},   {"a/b/", "a"},       {"a//b", "a"}, {"/a/./b", "/a"},
               {"../x", ".."}, {"..", ""}};
  for (const auto& c : cases) EXPECT_EQ(parent(c.path), c.parent) << c.path;
}

TEST(Files, JoinKeepsTheEmptyDirectoryRelative) {
  EXPECT_EQ(join("", "jeq.json"), "jeq.json");
  EXPECT_EQ(join("/", "jeq.json"), "/jeq.json");
  EXPECT_EQ(join("a/b", ".jeq.json"), "a/b/.jeq.json");
  EXPECT_EQ(join("a/", "jeq.json"), "a/jeq.json");
}

TEST(Files, Utf8) {
  for (const char* good : {"", "plain", "caf\xC3\xA9", "\xE2\x80\x94", "\xF0\x9F\x98\x80"})
    EXPECT_TRUE(is_utf8(good)) << good;
  // ED A0 80 decodes to the surrogate 0xD800, and F4 90 80 80 to 0x110000, one past the last code
  // point.
  for (const char* bad : {"caf\xE9", "\xC3", "\xE2\x80", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"})
    EXPECT_FALSE(is_utf8(bad)) << bad;
}

}  // namespace
}  // namespace jeq_score::files
