/*
 * Checks the extension test on a table of paths and the listing parser on well-formed, empty and
 * malformed text.
 */
#include "app/tree/source.hpp"

#include <gtest/gtest.h>

#include "app/tree/listing.hpp"

namespace {

TEST(IsSource, ByExtensionIgnoringCase) {
  struct {
    const char* path;
    bool source;
  } cases[] = {{"src/main.rs", true}, {"md", true},           {"go", true},          {"README.MD", true},
               {"Cargo.TOML", true},  {"Makefile", false},    {"src.d/Makefile", false}, {"src/md", false},
               {"a.tsx", true},       {"a.cjs", true},        {"a.ds", true},        {"a.rs.bak", false},
               {"a.", false},         {"x/.json", true},      {"a.py", false}};
  for (const auto& c : cases) EXPECT_EQ(app_lib::tree::is_source(c.path), c.source) << c.path;
}

TEST(ParseListing, KeepsSourceBlobsAndRejectsMalformedLines) {
  // Five records of which one is expected back: the others are a tree, a commit, a name without a
  // listed extension and a path in quoted form.
  auto ok = app_lib::tree::parse_listing(
      "100644 blob aaaa\tsrc/a.rs\r\n040000 tree bbbb\tsrc\n160000 commit cccc\tsub.rs\n100644 blob dddd\tLICENSE\n"
      "100644 blob eeee\t\"caf\\303\\251.rs\"");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, (app_lib::tree::Listing{{"src/a.rs", "aaaa"}}));
  EXPECT_TRUE(app_lib::tree::parse_listing("").has_value());
  // A space stands where the tab belongs.
  EXPECT_FALSE(app_lib::tree::parse_listing("100644 blob aaaa src/a.rs").has_value());
  // The object type is missing.
  EXPECT_FALSE(app_lib::tree::parse_listing("100644 aaaa\ta.rs").has_value());
}

}  // namespace
