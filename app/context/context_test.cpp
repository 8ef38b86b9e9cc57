/*
 * Checks the built context against its expected constants, then the grants, the label patterns and
 * the version parser. The grant tests combine the list made by inner with glob_match, so a fault
 * in either shows up there. The pattern and version tests call their functions directly with small
 * tables of cases.
 */
#include "context.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace {

// The command must be equal as text; only the window label is matched as a pattern.
bool granted(const app_context::Context& c, const std::string& command, const std::string& label) {
  return std::any_of(c.grants.begin(), c.grants.end(), [&](const app_context::Grant& g) {
    return g.command == command && app_context::glob_match(g.windows, label);
  });
}

TEST(Context, DescribesTheOneWindow) {
  const auto c = app_context::inner(app_context::embedded_assets());
  EXPECT_EQ(c.product_name, "jeq");
  EXPECT_EQ(c.identifier, "jeqapp.desktop");
  EXPECT_EQ(c.version.major, 0u);
  EXPECT_EQ(c.version.minor, 1u);
  EXPECT_EQ(c.version.patch, 0u);
  // Stops the test here on a wrong count, before windows[0] is read.
  ASSERT_EQ(c.windows.size(), 1u);
  EXPECT_EQ(c.windows[0].label, "main");
  EXPECT_EQ(c.windows[0].url, "/");
  EXPECT_EQ(c.windows[0].title, "jeq");
  EXPECT_EQ(c.windows[0].width, 1280);
  EXPECT_EQ(c.windows[0].height, 900);
  EXPECT_EQ(c.icon.width * c.icon.height * 4, c.icon.rgba.size());
  // 32 by 32 pixels at 4 bytes each.
  EXPECT_EQ(c.icon.rgba.size(), 4096u);
  // Compares addresses: the context refers to the embedded entries and does not duplicate them.
  EXPECT_EQ(c.assets.entries, app_context::embedded_assets().entries);
  EXPECT_NE(c.content_policy.find("script-src 'self'"), std::string::npos);
  EXPECT_NE(c.content_policy.find("img-src 'self' data: https:;"), std::string::npos);
}

TEST(Context, GrantsOnlyTheDefaultBuiltInsToWindowMain) {
  const auto c = app_context::inner(app_context::embedded_assets());
  for (const char* command : {"plugin:dialog|open", "plugin:event|listen", "plugin:event|unlisten",
                              "plugin:event|emit", "plugin:event|emit_to", "plugin:resources|close",
                              "plugin:window|title", "plugin:app|version", "plugin:opener|open_url"})
    EXPECT_TRUE(granted(c, command, "main")) << command;
  // Reading the window title is granted but setting it is not, and of the opener group only
  // open_url is.
  for (const char* command : {"plugin:window|set_title", "plugin:window|close", "plugin:log|log",
                              "plugin:opener|open_path", "plugin:shell|execute"})
    EXPECT_FALSE(granted(c, command, "main")) << command;
  EXPECT_FALSE(granted(c, "plugin:dialog|open", "other"));
  // The last grant is left out because "plugin:opener|open_url" is appended after the window group
  // and would break the order.
  EXPECT_TRUE(std::is_sorted(c.grants.begin(), c.grants.end() - 1,
                             [](const auto& a, const auto& b) { return a.command < b.command; }));
}

TEST(Context, GlobPatternsMatchWholeLabels) {
  struct Case {
    const char* pattern;
    const char* label;
    bool match;
  };
  // "*" against an empty label ends before the matching loop runs, and "*x" fails only after the
  // star has absorbed all of "main".
  const Case cases[] = {{"main", "main", true}, {"main", "main2", false}, {"main", "mai", false},
                        {"m*", "main", true},   {"*", "", true},          {"ma?n", "main", true},
                        {"*n", "main", true},   {"*x", "main", false}};
  for (const auto& c : cases)
    EXPECT_EQ(app_context::glob_match(c.pattern, c.label), c.match) << c.pattern << " " << c.label;
}

TEST(Context, VersionTextMustParse) {
  const auto v = app_context::parse_version("12.3.45");
  EXPECT_EQ(v.major, 12u);
  EXPECT_EQ(v.minor, 3u);
  EXPECT_EQ(v.patch, 45u);
  // The first two lack a second dot; the others fail on a part that is empty or not all digits,
  // such as "3.4" in the last one.
  for (const char* bad : {"", "1.2", "1.2.x", "1..2", "a.b.c", "1.2.3.4"})
    EXPECT_THROW(app_context::parse_version(bad), std::runtime_error) << bad;
}

}  // namespace
