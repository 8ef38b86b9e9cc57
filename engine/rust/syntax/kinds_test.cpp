// The node kinds the extractor names are the grammar's own.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include <tree_sitter/api.h>

#include "rust/syntax/kind_map.hpp"
#include "rust/syntax/kinds.hpp"
#include "rust/syntax/language.hpp"
#include "rust/syntax/tree.hpp"

namespace {

using namespace jeq_rust::syntax;

// Checks the whole macro list against the grammar. The size check keeps the loop from passing on
// an empty list.
TEST(Kinds, EveryNamedKindIsOneOfTheGrammars) {
  const auto kinds = all_kinds();
  EXPECT_GT(kinds.size(), 50u);
  std::set<std::string> seen;
  for (const Kind* k : kinds) {
    EXPECT_TRUE(k->exists()) << k->name() << " is no node kind of tree-sitter-rust";
    EXPECT_TRUE(seen.insert(std::string(k->name())).second) << k->name() << " is named twice";
  }
  // A deliberate misspelling shows that exists() can be false; otherwise the loop above would
  // prove little.
  EXPECT_FALSE(Kind("function_itme").exists());
}

TEST(Kinds, AKindMapGivesTheFirstValueNamedAndNothingElsewhere) {
  // function_item is listed twice, so a look-up must give 1 and not the later 3.
  const KindMap<int> map = {{&kind::function_item, 1}, {&kind::block, 2}, {&kind::function_item, 3}};
  Parser parser;
  const auto tree = parser.parse("fn f() {}\n");
  ASSERT_TRUE(tree) << tree.error();
  const Node fn = tree->root().named_child(0);
  EXPECT_EQ(map[fn.symbol()], 1);
  EXPECT_EQ(map[fn.field("body").symbol()], 2);
  // The root's kind is not in the list, so it gets the default int, 0.
  EXPECT_EQ(map[tree->root().symbol()], 0);
  EXPECT_EQ(map[Symbol{Node::error_symbol}], 0);  // past the grammar's symbols
}

TEST(Kinds, ANodeIsOfItsKindAndNoOther) {
  Parser parser;
  const auto tree = parser.parse("fn f() { let x = g(1); }\n");
  ASSERT_TRUE(tree) << tree.error();
  const Node fn = tree->root().named_child(0);
  EXPECT_TRUE(fn.is(kind::function_item));
  EXPECT_FALSE(fn.is(kind::impl_item));
  EXPECT_TRUE(fn.symbol() == kind::function_item);
  EXPECT_TRUE(fn.field("name").is(kind::identifier));
  // A default Node belongs to no tree, and asking its kind must still answer false.
  EXPECT_FALSE(Node().is(kind::function_item));
}

TEST(Kinds, EveryFieldNameFindsItsOwnIdAndNoOtherNameFindsOne) {
  const TSLanguage* lang = rust_language();
  const std::uint32_t count = ts_language_field_count(lang);
  EXPECT_GT(count, 10u);
  // Field ids start at 1, since 0 stands for no field; hence the inclusive upper bound.
  for (std::uint32_t f = 1; f <= count; ++f) {
    const std::string_view name = ts_language_field_name_for_id(lang, static_cast<TSFieldId>(f));
    EXPECT_EQ(field_id(name), f) << name;
    EXPECT_EQ(field_name(static_cast<std::uint16_t>(f)), name);
    // A copy elsewhere in memory is the same name.
    EXPECT_EQ(field_id(std::string(name)), f) << name;
  }
  // Near misses of `name` and `body` check that the full text is compared after hashing. The empty
  // string takes the early return in find, and function_item is a node kind, not a field.
  for (const std::string_view other : {"", "nam", "names", "Name", "bodyx", "function_item"})
    EXPECT_EQ(field_id(other), 0) << other;
}

}  // namespace
