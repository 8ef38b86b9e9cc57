/*
 * Checks parsing JSON into a tree that keeps duplicate keys, turning that tree into a JSON value,
 * and the limit on nesting. Trees go out of scope inside the loops, so the very deep one also
 * exercises the destructor.
 */
#include "jeq_store/json_tree.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/deep_json.hpp"

namespace {

using jeq_store::JsonTree;
using jeq_store::parse_json_tree;

TEST(JsonTree, KeepsMembersAsWrittenAndNotesEachDuplicate) {
  auto tree = parse_json_tree(R"({"a": 1, "a": [2, {"b~/": 0, "b~/": 1}], "c": {"d": 1, "d": 2}})");
  ASSERT_TRUE(tree) << tree.error();
  ASSERT_EQ(tree->members.size(), 3u);
  EXPECT_EQ(tree->members[0].first, "a");
  EXPECT_EQ(tree->members[1].first, "a");
  std::vector<std::pair<std::string, std::string>> noted;
  const auto value = jeq_store::to_json(*tree, [&](std::string_view object, std::string_view key) {
    noted.emplace_back(std::string(object), std::string(key));
  });
  EXPECT_EQ(value.dump(), R"({"a":[2,{"b~/":1}],"c":{"d":2}})");
  // Notes come depth first in text order: the second a is noted before its array is entered. The
  // key is passed raw, while path tokens are escaped.
  EXPECT_EQ(noted, (std::vector<std::pair<std::string, std::string>>{{"", "a"}, {"/a/1", "b~/"}, {"/c", "d"}}));
}

TEST(JsonTree, DepthAndByteOrderMarkFollowTheOptions) {
  const auto nest = [](std::size_t levels) { return jeq_test::nested_json(levels); };
  const std::size_t limit = jeq_schema::json_depth_limit;
  struct Case {
    std::string text;
    jeq_store::JsonTreeOptions options;
    const char* error;  // nullptr: read
  };
  // Opening a container fails once max_depth are already open, so with a limit of 2 the third
  // level is refused.
  const Case cases[] = {
      {nest(limit), {}, nullptr},
      {nest(limit + 1), {}, "nested too deeply"},
      {jeq_test::nested_json(limit + 1, true), {}, "nested too deeply"},
      {nest(3), {.max_depth = 2}, "nested too deeply"},
      {"\xef\xbb\xbf{}", {}, "byte-order mark"},
      {"\xef\xbb\xbf{}", {.byte_order_mark = true}, nullptr},
      // A wider limit is still read, converted and freed without recursing.
      {nest(1'000'000), {.max_depth = 2'000'000}, nullptr},
      {std::string(1'000'000, '['), {.max_depth = 2'000'000}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 8));
    auto tree = parse_json_tree(c.text, c.options);
    if (!c.error) {
      ASSERT_TRUE(tree) << tree.error();
      EXPECT_FALSE(jeq_store::to_json(*tree).is_null());
    } else if (*c.error) {
      ASSERT_FALSE(tree);
      EXPECT_EQ(tree.error(), c.error);
    } else {
      // This case gives no wording to match: the brackets stay under the limit but are left
      // unclosed, so the message is the parser's own.
      EXPECT_FALSE(tree);
    }
  }
}

TEST(JsonTree, HostileNestingIsRefused) {
  for (std::size_t depth : jeq_test::kHostileDepths)
    for (bool objects : {false, true}) {
      // Arrays and objects go through the same depth check, here with the default limit.
      auto tree = parse_json_tree(jeq_test::nested_json(depth, objects));
      ASSERT_FALSE(tree) << depth;
      EXPECT_EQ(tree.error(), "nested too deeply");
    }
}

}  // namespace
