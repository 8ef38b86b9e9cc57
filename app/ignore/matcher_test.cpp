/*
 * Checks the glob matcher on single components, then the verdicts of a Matcher built from pattern
 * text, one path at a time. The tables hold input and expected result per row, and a failure
 * prints its row. The later tests cover the cut from absolute to relative paths and what a bad
 * pattern leaves behind.
 */
#include "app/ignore/matcher.hpp"

#include <gtest/gtest.h>

#include "app/ignore/glob.hpp"

namespace {

using app_lib::ignore::Matcher;
using app_lib::ignore::Verdict;

// The rows set wildcards against near misses: ? needs exactly one character, so a?c refuses ac,
// while * also takes none. An unclosed [ matches itself here although glob_valid refuses such a
// glob.
TEST(Glob, Components) {
  struct {
    const char* glob;
    const char* text;
    bool match;
  } cases[] = {
      {"*.rs", "main.rs", true},   {"*.rs", "main.rsx", false}, {"a?c", "abc", true},
      {"a?c", "ac", false},        {"[ab]x", "bx", true},       {"[!ab]x", "bx", false},
      {"[a-c]", "b", true},        {"[]]", "]", true},          {"\\*", "*", true},
      {"\\*", "a", false},         {"*", "", true},             {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},  {"**", "anything", true},    {"[", "[", true},
  };
  for (const auto& c : cases) EXPECT_EQ(app_lib::ignore::glob_match(c.glob, c.text), c.match) << c.glob << " " << c.text;
  EXPECT_FALSE(app_lib::ignore::glob_valid("[ab"));
}

struct Case {
  const char* patterns;
  const char* path;
  bool is_dir;
  Verdict verdict;
};

// Neighbouring rows show what one detail changes: swapping the two keep.log lines turns whitelist
// into ignore, and "build/" passes over a plain file named build.
TEST(Matcher, GitignoreRules) {
  const Case cases[] = {
      {"target", "target", true, Verdict::ignore},
      {"target", "a/b/target", false, Verdict::ignore},
      {"/target", "a/target", true, Verdict::none},
      {"/target", "target", true, Verdict::ignore},
      {"build/", "build", false, Verdict::none},
      {"build/", "x/build", true, Verdict::ignore},
      {"a/b", "a/b", false, Verdict::ignore},
      {"a/b", "x/a/b", false, Verdict::none},
      {"*.log\n!keep.log", "keep.log", false, Verdict::whitelist},
      {"!keep.log\n*.log", "keep.log", false, Verdict::ignore},
      {"**/foo", "x/y/foo", false, Verdict::ignore},
      {"a/**/b", "a/b", false, Verdict::ignore},
      {"a/**/b", "a/x/y/b", false, Verdict::ignore},
      {"a/**", "a", true, Verdict::none},
      {"a/**", "a/x/y", false, Verdict::ignore},
      {"# comment\n\n  \n", "# comment", false, Verdict::none},
      {"\\#hash", "#hash", false, Verdict::ignore},
      {"\\!bang", "!bang", false, Verdict::ignore},
      {"trail   ", "trail", false, Verdict::ignore},
      {"trail\\ ", "trail ", false, Verdict::ignore},
      {"crlf\r\n", "crlf", false, Verdict::ignore},
      {"*.rs", "src/main.rs", false, Verdict::ignore},
      {"src/*.rs", "src/a/main.rs", false, Verdict::none},
      {"[unclosed\nok", "ok", false, Verdict::ignore},
  };
  for (const auto& c : cases) {
    // The root plays no part in match(), which takes the path as already relative.
    Matcher m("/r", c.patterns);
    EXPECT_EQ(m.match(c.path, c.is_dir), c.verdict) << c.patterns << " | " << c.path;
  }
}

TEST(Matcher, AbsolutePathsAreTakenRelativeToTheRoot) {
  Matcher m("/r/sub", "x");
  EXPECT_EQ(m.match_path("/r/sub/a/x", false), Verdict::ignore);
  EXPECT_EQ(m.match_path("/r/other/x", false), Verdict::none);
  // A plain string prefix would let /r/subx pass as below /r/sub; the comparison goes by
  // components.
  EXPECT_EQ(m.match_path("/r/subx/x", false), Verdict::none);
  EXPECT_EQ(app_lib::ignore::relative_to("/r/", "/r/a/b"), "a/b");
  EXPECT_FALSE(app_lib::ignore::relative_to("/r/a", "/r/ab").has_value());
}

TEST(Matcher, BadPatternsAreReportedAndSkipped) {
  Matcher m("/r", "[oops\nfine");
  ASSERT_EQ(m.errors().size(), 1u);
  // The good line after the bad one still takes effect.
  EXPECT_EQ(m.match("fine", false), Verdict::ignore);
}

}  // namespace
