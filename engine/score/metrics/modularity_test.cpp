/*
 * Turns short lists of file and edge facts into a stream, runs the metrics over it and compares
 * the findings' texts, files and values with ones worked out by hand. The two line rules are
 * driven through with_limits, which sets or removes max_lines for one rule apart from the other.
 * The scatter rule gets its facts from signatures, whose defines, depends_on, param and returns
 * edges must agree before a type counts as foreign. Many scatter rows sit right at a threshold, so
 * a single added edge decides the result.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "test_streams.hpp"

namespace jeq_score::metrics {
namespace {

using namespace testing;

// A value sets the parameter. An empty optional erases it but leaves the rule's entry in place, so
// limit_of finds the rule, misses max_lines and falls back to 1000; without the erase, a value
// from the starting configuration could stand in for that fallback.
config::Config with_limits(std::optional<double> files, std::optional<double> share) {
  auto cfg = config::Config::starting();
  for (const auto& [rule, limit] : {std::pair{"oversized-files", files}, std::pair{"oversized-line-share", share}}) {
    if (limit)
      cfg.rules[rule].params["max_lines"] = *limit;
    else
      cfg.rules[rule].params.erase("max_lines");
  }
  return cfg;
}

// Six files count, 1 + 1000 + 1001 + 1501 + 1001 + 0 = 4504 lines. The 9000 lines of
// tests/huge.rs, marked as test code, enter neither the findings nor that total. Findings are
// expected largest first, src/a.rs before src/b.rs where the counts are equal.
TEST(ModularityRules, OversizedFilesAgainstTheLimit) {
  const std::vector<std::string> files{file("src/small.rs", "1"),    file("src/edge.rs", "1000"),
                                       file("src/a.rs", "1001"),     file("src/big.rs", "1501"),
                                       file("src/b.rs", "1001"),     file("src/none.rs", "0"),
                                       file("tests/huge.rs", "9000", true)};
  // The limits walk through the cases of limit_of. 1500.9 is cut to 1500, so 1501 lines are over
  // it, which rounding to 1501 would hide. Negative and NaN give 0: one line is then over, the
  // empty file is not. 1e30 lies past 2^64 and becomes the largest 64-bit count, which no file
  // here exceeds.
  struct Row {
    std::string name;
    std::optional<double> limit;
    std::vector<std::string> expected;
  } rows[] = {
      {"the built-in 1000: the limit itself is not over",
       1000,
       {"1501 lines, over the 1000-line standard", "1001 lines, over the 1000-line standard",
        "1001 lines, over the 1000-line standard"}},
      {"no parameter reads 1000", std::nullopt,
       {"1501 lines, over the 1000-line standard", "1001 lines, over the 1000-line standard",
        "1001 lines, over the 1000-line standard"}},
      {"a fraction truncates", 1500.9, {"1501 lines, over the 1500-line standard"}},
      {"a negative limit reads 0",
       -5,
       {"1501 lines, over the 0-line standard", "1001 lines, over the 0-line standard",
        "1001 lines, over the 0-line standard", "1000 lines, over the 0-line standard",
        "1 lines, over the 0-line standard"}},
      {"NaN reads 0",
       std::nan(""),
       {"1501 lines, over the 0-line standard", "1001 lines, over the 0-line standard",
        "1001 lines, over the 0-line standard", "1000 lines, over the 0-line standard",
        "1 lines, over the 0-line standard"}},
      {"beyond the range reads the largest", 1e30, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto m = Metrics::compute(stream(files), with_limits(row.limit, 1000));
    const auto& r = rule(m, "oversized-files");
    EXPECT_EQ(whats(r), row.expected);
    // The value is findings per ten thousand measured lines: 4504 lines are 0.4504 of that unit,
    // so three findings give 3 / 0.4504, about 6.66.
    EXPECT_DOUBLE_EQ(r.value, static_cast<double>(row.expected.size()) / 0.4504);
  }
  const auto m = Metrics::compute(stream(files), with_limits(1000, 1000));
  const auto& found = rule(m, "oversized-files").findings;
  // A wrong count must end the test here, because the lines below index into the list.
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0], (Finding{"1501 lines, over the 1000-line standard", "src/big.rs", 0, {0, 0}, "", std::nullopt}));
  EXPECT_EQ(found[1].file, "src/a.rs");
  EXPECT_EQ(found[2].file, "src/b.rs");
}

TEST(ModularityRules, OversizedFilesSkipsExcludedFiles) {
  auto cfg = with_limits(1000, 1000);
  cfg.exclude = {"vendor/"};
  // The excluded file leaves both sides of the share: 1200 / 1200 is 1, whereas counting its 5000
  // lines in the total alone would give 1200 / 6200.
  const auto m = Metrics::compute(stream({file("vendor/gen.rs", "5000"), file("src/a.rs", "1200")}), cfg);
  EXPECT_EQ(whats(rule(m, "oversized-files")), std::vector<std::string>{"1200 lines, over the 1000-line standard"});
  EXPECT_DOUBLE_EQ(rule(m, "oversized-line-share").value, 1);
}

TEST(ModularityRules, OversizedLineShareUsesItsOwnLimit) {
  const std::vector<std::string> files{file("src/a.rs", "3000"), file("src/b.rs", "500")};
  // With a share limit of 1000 only the 3000-line file is heavy, 3000 of 3500 lines. At 499 the
  // 500-line file is over as well and the share is 1; at 5000 neither is and it is 0. The second
  // row moves only the file rule's limit and must leave the value alone.
  struct Row {
    std::string name;
    std::optional<double> files_limit, share_limit;
    double value;
  } rows[] = {
      {"both 1000", 1000, 1000, 3000.0 / 3500},
      {"raising only the file rule's limit", 5000, 1000, 3000.0 / 3500},
      {"raising its own", 1000, 5000, 0},
      {"lowering its own below both files", 1000, 499, 1},
      {"no parameter reads 1000", 1000, std::nullopt, 3000.0 / 3500},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto m = Metrics::compute(stream(files), with_limits(row.files_limit, row.share_limit));
    EXPECT_DOUBLE_EQ(rule(m, "oversized-line-share").value, row.value);
    EXPECT_TRUE(rule(m, "oversized-line-share").findings.empty());
  }
  // With no files the share is 0 over 0, which has to come out as 0; a NaN would fail this
  // comparison.
  EXPECT_EQ(rule(measure({}), "oversized-line-share").value, 0);
}

// Package `pkg` with `own` signature types of its own and, per other package,
// which it depends on, that many of the other package's types.
std::vector<std::string> signatures(std::string_view pkg, int own, const std::vector<std::pair<std::string, int>>& foreign) {
  std::vector<std::string> facts{bare_edge("defines", fmt::format("sym:{}::Own", pkg), fmt::format("type:Own{}", pkg))};
  // The same type is repeated on purpose, since the rule counts uses and not distinct names.
  // Returns and param edges alternate, so both kinds have to be read to reach `own`, and the
  // leading & has to be stripped to match the definition.
  for (int i = 0; i < own; ++i)
    facts.push_back(edge(i % 2 ? "param" : "returns", fmt::format("sym:{}::f", pkg), fmt::format("type:&Own{}", pkg)));
  for (const auto& [other, count] : foreign) {
    // Without this dependency the other package's types would be skipped, neither own nor foreign.
    facts.push_back(bare_edge("depends_on", fmt::format("pkg:{}", pkg), fmt::format("pkg:{}", other)));
    // Two calls naming the same other package repeat this definition. It still has one definer,
    // because only a second, different package marks a name as ambiguous.
    facts.push_back(bare_edge("defines", fmt::format("sym:{}::m::T", other), fmt::format("type:Ty{}", other)));
    for (int i = 0; i < count; ++i)
      facts.push_back(edge("param", fmt::format("sym:{}::g", pkg), fmt::format("type:{}::Ty{}<u8>", other, other)));
  }
  return facts;
}

// A finding needs at least 12 counted types, a foreign share above 0.3 and at least 3 other
// packages. The first rows miss one of these at a time: 4 of 12 from 3 packages passes, 2 packages
// do not, 11 types do not, and 6 of 20 is exactly 0.3.
TEST(ModularityRules, CrateTypeScatter) {
  const auto join = [](std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  // The rounding row uses exact halves: 10 of 16 is 62.5, written 62, and 6 of 16 is 37.5, written
  // 38. Rows starting from 4 + 4 + 3 hold 11 foreign types, one short of 12, so a finding appears
  // only if the added edge counts. In "mystd::Tyx" the letter before "std::" keeps it from being a
  // standard path.
  expect_cases(
      "crate-type-scatter",
      {
          {"12 counted, 4 foreign from 3 packages", signatures("app", 8, {{"x", 2}, {"y", 1}, {"z", 1}}),
           {"33% of its signature types belong to 3 other crates"}},
          {"the same share from 2 packages", signatures("app", 8, {{"x", 2}, {"y", 2}}), {}},
          {"11 counted, all foreign", signatures("app", 0, {{"x", 4}, {"y", 4}, {"z", 3}}), {}},
          {"exactly 0.3 is not over", signatures("app", 14, {{"x", 2}, {"y", 2}, {"z", 2}}), {}},
          {"halfway rounds to even",
           join({signatures("even", 6, {{"x", 4}, {"y", 3}, {"z", 3}}),
                 signatures("odd", 10, {{"x", 2}, {"y", 2}, {"z", 2}})}),
           {"62% of its signature types belong to 3 other crates",
            "38% of its signature types belong to 3 other crates"}},
          {"ordered by package name",
           join({signatures("zeta", 0, {{"a", 4}, {"b", 4}, {"c", 4}}),
                 signatures("Alpha", 0, {{"a", 4}, {"b", 4}, {"c", 4}}),
                 signatures("mid", 0, {{"a", 4}, {"b", 4}, {"c", 4}})}),
           {"100% of its signature types belong to 3 other crates", "100% of its signature types belong to 3 other crates",
            "100% of its signature types belong to 3 other crates"}},
          {"common types are never counted",
           join({signatures("app", 0, {{"x", 4}, {"y", 4}, {"z", 3}}),
                 {bare_edge("defines", "sym:x::String", "type:String"), edge("param", "sym:app::h", "type:String"),
                  bare_edge("defines", "sym:x::Vec", "type:Vec"), edge("param", "sym:app::h", "type:Vec<u8>")}}),
           {}},
          {"&mut names no type",
           join({signatures("app", 0, {{"x", 4}, {"y", 4}, {"z", 3}}), {edge("param", "sym:app::h", "type:&mut Tyx")}}),
           {}},
          {"a name defined in two packages counts for neither",
           join({signatures("app", 0, {{"x", 4}, {"y", 4}, {"z", 3}}),
                 {bare_edge("defines", "sym:w::T", "type:Tyw"), bare_edge("defines", "sym:v::T", "type:Tyw"),
                  edge("param", "sym:app::h", "type:Tyw")}}),
           {}},
          {"edges from outside a symbol are not signatures",
           join({signatures("app", 0, {{"x", 4}, {"y", 4}, {"z", 3}}), {edge("param", "file:app.rs", "type:Tyx")}}),
           {}},
          {"a package of own types only", signatures("app", 20, {}), {}},
          // Each below would be the twelfth counted type, all of them foreign.
          {"the twelfth through a dependency counts",
           join({signatures("app", 0, {{"x", 4}, {"y", 4}, {"z", 3}}), {edge("param", "sym:app::h", "type:&Tyx")}}),
           {"100% of its signature types belong to 3 other crates"}},
          {"a type of a package it does not depend on belongs to no one",
           join({signatures("app", 0, {{"x", 4}, {"y", 4}, {"z", 3}}),
                 {bare_edge("defines", "sym:w::T", "type:Tyw"), edge("param", "sym:app::h", "type:Tyw")}}),
           {}},
          {"std, core and alloc paths name no package's type",
           join({signatures("app", 0, {{"x", 4}, {"y", 4}, {"z", 3}}),
                 {edge("param", "sym:app::h", "type:&mut core::fmt::Tyx<'_>"), edge("param", "sym:app::h", "type:std::Tyx"),
                  edge("returns", "sym:app::h", "type:alloc::vec::Tyx<u8>")}}),
           {}},
          {"a generic parameter of the signature is no package's type",
           join({signatures("app", 0, {{"x", 4}, {"y", 4}, {"z", 3}}),
                 {edge("param", "sym:app::h", "type:Tyx", R"({"generic":true})")}}),
           {}},
          {"a crate whose name ends in std is no std path",
           join({signatures("app", 0, {{"x", 4}, {"y", 4}, {"z", 3}}), {edge("param", "sym:app::h", "type:mystd::Tyx")}}),
           {"100% of its signature types belong to 3 other crates"}},
      });
}

// zeta's facts come first in the stream, so finding Alpha first shows that the order comes from
// the package names. Each package has 12 foreign types from 3 others, just enough for a finding.
TEST(ModularityRules, CrateTypeScatterNamesThePackage) {
  auto facts = signatures("zeta", 0, {{"a", 4}, {"b", 4}, {"c", 4}});
  const auto more = signatures("Alpha", 0, {{"a", 4}, {"b", 4}, {"c", 4}});
  facts.insert(facts.end(), more.begin(), more.end());
  const auto m = measure(facts);
  const auto& found = rule(m, "crate-type-scatter").findings;
  ASSERT_EQ(found.size(), 2u);
  // The finding's file holds the package name, not a path, and the line and item stay unset.
  EXPECT_EQ(found[0].file, "Alpha");
  EXPECT_EQ(found[1].file, "zeta");
  EXPECT_EQ(found[0].line, 0u);
  EXPECT_EQ(found[0].item, std::nullopt);
}

}  // namespace
}  // namespace jeq_score::metrics
