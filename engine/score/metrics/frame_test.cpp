/*
 * These tests run small hand-written fact streams through Frame and Metrics::compute and check the
 * numbers, the findings and where those findings are placed. A stream's file nodes give the line
 * total, the total gives the scale, and per-10k rules divide their finding count by that scale.
 * The contains edges give the symbol spans in which findings are then placed. The later tests vary
 * how a stream is cut into blocks and which thread runs each piece of work, and require results
 * identical to a plain run. The last ones check the small attribute and id readers.
 */
#include "frame.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "test_streams.hpp"

namespace jeq_score::metrics {
namespace {

using namespace testing;

// One finding of result-string-density at src/lib.rs:line.
std::string string_error(int line = 1, std::string_view file = "src/lib.rs") {
  // The evidence file and line decide where the finding is placed; the symbol the edge starts from
  // does not. Tests below expect items such as "inner" although sym:app::f has no node in their
  // streams.
  return edge("returns", "sym:app::f", "type:Result<(), String>", "{}", file, line);
}

// With no file nodes the line total is 0, and the floor of 0.05 keeps the scale usable as a
// divisor. A rule that found nothing must still have an entry, so the ids are compared as a whole
// list with the configured defaults. An unknown id gives a null pointer, which callers of get have
// to check.
TEST(Measurement, EmptyStreamMeasuresEveryBuiltInRuleAsZero) {
  const auto m = measure({});
  EXPECT_EQ(m.lines, 0u);
  EXPECT_DOUBLE_EQ(m.scale, 0.05);
  std::vector<std::string> ids;
  for (const auto& [id, measure] : m.measures) {
    ids.push_back(id);
    EXPECT_TRUE(measure.findings.empty()) << id;
    EXPECT_EQ(measure.value, 0) << id;
  }
  std::vector<std::string> builtin;
  for (const auto& [id, rule] : config::defaults()) builtin.push_back(id);
  EXPECT_EQ(ids, builtin);
  EXPECT_EQ(m.get("no-such-rule"), nullptr);
}

// Each stream holds one finding, so the value is simply 1 / scale. 100 lines would give 100 /
// 10,000 = 0.01, which the floor raises to 0.05, hence 1 / 0.05 = 20, the same as for an empty
// file. At 40,000 lines the scale is 4 and the value 0.25.
TEST(Measurement, PerTenThousandValuesDivideByTheScaleWithItsFloor) {
  struct Row {
    std::string lines;
    double scale, value;
  } rows[] = {{"0", 0.05, 20}, {"100", 0.05, 20}, {"10000", 1, 1}, {"40000", 4, 0.25}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.lines);
    const auto m = measure({file("src/lib.rs", row.lines), string_error()});
    EXPECT_DOUBLE_EQ(m.scale, row.scale);
    EXPECT_DOUBLE_EQ(rule(m, "result-string-density").value, row.value);
  }
}

// The count must be a JSON integer of at least 0. A float is refused even when it is whole, so
// 12.0 counts 0, and so do the text "12", null and true. A refused count never drops the file
// itself.
TEST(Measurement, LineCountsReadOnlyNonNegativeIntegers) {
  struct Row {
    std::string lines;
    std::uint64_t counted;
  } rows[] = {{"12", 12}, {"-3", 0}, {"12.5", 0}, {"12.0", 0}, {R"("12")", 0}, {"null", 0}, {"true", 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.lines);
    const auto s = stream({file("src/a.rs", row.lines)});
    const auto cfg = config::Config::starting();
    const Frame frame(s, cfg);
    EXPECT_EQ(frame.lines, row.counted);
    // Still a measured file, whatever its count.
    ASSERT_EQ(frame.measured_files.size(), 1u);
    EXPECT_EQ(frame.measured_files[0].second, row.counted);
  }
  // The path comes from the node's attributes and not from its id: this node's id names src/b.rs,
  // yet with no path attribute the file is listed under the empty path.
  const auto pathless = stream({node("file", "file:src/b.rs")});
  const auto cfg = config::Config::starting();
  const Frame frame(pathless, cfg);
  ASSERT_EQ(frame.measured_files.size(), 1u);
  EXPECT_EQ(frame.measured_files[0].first, "");
}

// Exclusion shrinks the line total, and with it the scale, but does not suppress findings. Entries
// are compared as byte prefixes with no notion of a directory: "src" takes both src/a.rs and
// src2/b.rs, while "src/" takes only the first. The empty entry is a prefix of every path, the
// empty path included.
TEST(Measurement, ExclusionsAndTestFilesLeaveTheLineTotalButNotOtherRules) {
  struct Row {
    std::string name;
    std::vector<std::string> exclude;
    std::vector<std::string> measured;
  } rows[] = {
      {"nothing excluded", {}, {"src/a.rs", "src2/b.rs", ""}},
      {"a plain byte prefix also takes a sibling", {"src"}, {""}},
      {"a directory with its slash", {"src/"}, {"src2/b.rs", ""}},
      {"an empty entry takes every file", {"vendor", ""}, {}},
  };
  // The counts 300, 200 and 100 already descend, so the expected paths can be written in stream
  // order although measured files are sorted by size. The 5000 lines belong to a test file and
  // appear in no row, not even when nothing is excluded; the first row therefore totals 600.
  const auto s = stream({file("src/a.rs", "300"), file("src2/b.rs", "200"), node("file", "file:", R"({"lines":100})"),
                         file("tests/t.rs", "5000", true), string_error(7, "src/a.rs")});
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto cfg = config::Config::starting();
    cfg.exclude = row.exclude;
    const Frame frame(s, cfg);
    std::vector<std::string> paths;
    for (const auto& [path, count] : frame.measured_files) paths.emplace_back(path);
    EXPECT_EQ(paths, row.measured);
    const auto m = Metrics::compute(s, cfg);
    // Metrics must report the total that Frame worked out under the same configuration, or the
    // scale would disagree with the measured files.
    EXPECT_EQ(m.lines, frame.lines);
    // The finding in an excluded file is made and reported all the same.
    EXPECT_EQ(rule(m, "result-string-density").findings.size(), 1u);
  }
}

// Both 30-line files come before both 10-line files, and within a tie the earlier node stays
// first. An unstable sort could swap b.rs with d.rs and make the order of results vary.
TEST(Measurement, MeasuredFilesAreLargestFirstWithTiesInStreamOrder) {
  const auto s = stream({file("a.rs", "10"), file("b.rs", "30"), file("c.rs", "10"), file("d.rs", "30")});
  const auto cfg = config::Config::starting();
  const Frame frame(s, cfg);
  std::vector<std::string> paths;
  for (const auto& [path, count] : frame.measured_files) paths.emplace_back(path);
  EXPECT_EQ(paths, (std::vector<std::string>{"b.rs", "d.rs", "a.rs", "c.rs"}));
  EXPECT_EQ(frame.lines, 80u);
}

TEST(Measurement, SwitchedOffRulesAreMeasuredAllTheSame) {
  auto cfg = config::Config::starting();
  cfg.rules["result-string-density"].enabled = false;
  // This rule starts out switched off, so the test covers both a rule disabled here by hand and
  // one that is off by default.
  ASSERT_FALSE(cfg.rules["unbounded-send-sync"].enabled);
  const auto m = Metrics::compute(
      stream({string_error(), edge("unsafe_at", "sym:app::H", "cap:unsafe",
                                   R"({"bounded":false,"form":"unsafe impl","trait":"Sync"})")}),
      cfg);
  EXPECT_EQ(rule(m, "result-string-density").findings.size(), 1u);
  // No file node is present, so the scale sits at its floor and one finding gives 1 / 0.05 = 20.
  EXPECT_DOUBLE_EQ(rule(m, "result-string-density").value, 20);
  EXPECT_EQ(rule(m, "unbounded-send-sync").findings.size(), 1u);
}

TEST(Measurement, FindingsSitAtTheFirstEvidence) {
  const auto s = stream({
      R"({"t":"edge","kind":"returns","from":"sym:a::f","to":"type:Result<u8,String>","ev":[{"file":"src/x.rs","line":[8,9],"col":[2,30],"extractor":"rust"},{"file":"src/y.rs","line":[1,1],"extractor":"rust"}]})",
      bare_edge("returns", "sym:a::g", "type:Result<u8,String>"),
  });
  const auto m = Metrics::compute(s, config::Config::starting());
  const auto& found = rule(m, "result-string-density").findings;
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], (Finding{"returns Result<_, String>", "src/x.rs", 8, {2, 30}, "", std::nullopt}));
  EXPECT_EQ(found[1], (Finding{"returns Result<_, String>", "", 0, {0, 0}, "", std::nullopt}));
}

// Symbols of src/lib.rs and where their contains edges put them.
std::vector<std::string> symbols() {
  return {
      node("symbol", "sym:app::outer", R"({"lang:kind":"mod","name":"outer"})"),
      node("symbol", "sym:app::mid", R"({"lang:kind":"impl","name":"Mid"})"),
      node("symbol", "sym:app::inner", R"({"lang:kind":"fn","name":"inner"})"),
      node("symbol", "sym:app::twin", R"({"lang:kind":"fn","name":"twin"})"),
      node("symbol", "sym:app::kindless", R"({"lang:kind":7,"name":"kindless"})"),
      node("symbol", "sym:app::nameless", R"({"lang:kind":"fn","name":3})"),
      node("symbol", "sym:app::zero", R"({"name":"zero"})"),
      node("symbol", "sym:app::silent", R"({"name":"silent"})"),
      R"({"t":"edge","kind":"contains","from":"file:src/lib.rs","to":"sym:app::outer","ev":[{"file":"src/lib.rs","line":[1,40],"extractor":"rust"}]})",
      R"({"t":"edge","kind":"contains","from":"file:src/lib.rs","to":"sym:app::mid","ev":[{"file":"src/lib.rs","line":[5,30],"extractor":"rust"}]})",
      R"({"t":"edge","kind":"contains","from":"sym:app::mid","to":"sym:app::inner","ev":[{"file":"src/lib.rs","line":[10,20],"extractor":"rust"}]})",
      R"({"t":"edge","kind":"contains","from":"file:src/lib.rs","to":"sym:app::twin","ev":[{"file":"src/lib.rs","line":[10,20],"extractor":"rust"}]})",
      R"({"t":"edge","kind":"contains","from":"file:src/lib.rs","to":"sym:app::kindless","ev":[{"file":"src/lib.rs","line":[50,0],"extractor":"rust"}]})",
      R"({"t":"edge","kind":"contains","from":"file:src/lib.rs","to":"sym:app::nameless","ev":[{"file":"src/lib.rs","line":[60,60],"extractor":"rust"}]})",
      R"({"t":"edge","kind":"contains","from":"file:src/lib.rs","to":"sym:app::zero","ev":[{"file":"src/lib.rs","line":[0,80],"extractor":"rust"}]})",
      bare_edge("contains", "file:src/lib.rs", "sym:app::silent"),
  };
}

TEST(Measurement, FindingsArePlacedInTheInnermostEnclosingSymbol) {
  struct Row {
    std::string name;
    std::string fact;
    std::optional<Item> item;
  } rows[] = {
      {"innermost of three, first of two equal", string_error(12), Item{"inner", "fn", 10, 20}},
      {"only the outermost", string_error(35), Item{"outer", "mod", 1, 40}},
      {"a second-level symbol", string_error(25), Item{"Mid", "impl", 5, 30}},
      {"a bound is inside", string_error(40), Item{"outer", "mod", 1, 40}},
      {"kind not text, last line before the first", string_error(50), Item{"kindless", "item", 50, 50}},
      {"no text name: never an item", string_error(60), std::nullopt},
      {"evidence from line 0: never an item", string_error(70), std::nullopt},
      {"no symbol covers the line", string_error(45), std::nullopt},
      {"another file has no items", string_error(12, "src/other.rs"), std::nullopt},
      {"line 0 is never placed", edge("returns", "sym:app::f", "type:Result<(), String>", "{}", "src/lib.rs", 0),
       std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto facts = symbols();
    facts.push_back(row.fact);
    const auto m = measure(facts);
    const auto& found = rule(m, "result-string-density").findings;
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].item, row.item);
  }
}

// A report shows a rule's first findings: only those are held and placed,
// the rest counted, each rule's apart, and the value is the same.
TEST(Measurement, EachRuleHoldsItsFirstFindingsWhenAskedAndCountsTheRest) {
  auto facts = symbols();
  for (const int line : {12, 35, 70}) facts.push_back(string_error(line));
  facts.push_back(
      edge("silences", "file:src/lib.rs", "cap:lint", R"({"breadth":"broad","lint":"dead_code","scope":"crate"})",
           "src/lib.rs", 25));
  const auto all = Metrics::compute(stream(facts), config::Config::starting());
  // The empty braces are the Spread, so the work runs in order on the calling thread; the 1 is the
  // number of findings held per rule.
  const auto first = Metrics::compute(stream(facts), config::Config::starting(), {}, 1);
  const auto& strings = rule(first, "result-string-density");
  ASSERT_EQ(strings.findings.size(), 1u);
  EXPECT_EQ(strings.findings[0], rule(all, "result-string-density").findings[0]);
  EXPECT_EQ(strings.findings[0].item, (Item{"inner", "fn", 10, 20}));
  EXPECT_EQ(strings.total(), 3u);
  EXPECT_EQ(strings.value, rule(all, "result-string-density").value);
  const auto& broad = rule(first, "broad-lint-silencing");
  ASSERT_EQ(broad.findings.size(), 1u);
  EXPECT_EQ(broad.findings[0].item, (Item{"Mid", "impl", 5, 30}));
  EXPECT_EQ(broad.total(), 1u);
}

// The same facts as a stream of blocks of `size` records each, as the
// extraction hands them over.
jeq_store::facts::Stream in_blocks(const std::vector<std::string>& lines, std::size_t size) {
  jeq_store::facts::Stream out;
  for (std::size_t at = 0; at < lines.size(); at += size) {
    // The end is clamped so that a last block with fewer than `size` records does not read past
    // the vector.
    auto part = stream({lines.begin() + at, lines.begin() + std::min(at + size, lines.size())});
    out.nodes.add_block({part.nodes.begin(), part.nodes.end()});
    out.edges.add_block({part.edges.begin(), part.edges.end()});
  }
  return out;
}

// Facts that must be joined are kept apart on purpose: duplicate bodies, a second contains edge
// for twin and a later node for inner. In blocks of 3, for instance, copy1, copy2 and copy3 each
// land in a different block, so no block alone sees a duplicate. The joined result must not depend
// on those cuts or on the order in which work finishes.
TEST(Measurement, SpreadOverBlocksAndThreadsMeasuresWhatOneThreadDoes) {
  auto facts = symbols();
  for (const auto& fact : std::vector<std::string>{
           file("src/lib.rs", "300"), file("tests/t.rs", "900", true), string_error(12), string_error(45),
           edge("spawns", "sym:app::a", "proc:/bin/sh", R"({"via":"env","env_var":"SHELL"})", "src/lib.rs", 3),
           edge("reads_env", "sym:app::a", "env:HOME", R"({"via":"param"})", "src/lib.rs", 4),
           edge("spawns", "sym:app::b", "proc:git", R"({"via":"literal"})", "src/lib.rs", 5),
           edge("reads_env", "sym:app::b", "env:PATH", R"({"via":"call"})", "src/lib.rs", 6),
           edge("spawn_arg", "sym:app::a", "arg:x", R"({"via":"unresolved"})", "src/lib.rs", 7),
           edge("spawns", "sym:app::c", "proc:bash", R"({"via":"unresolved"})", "src/lib.rs", 13),
           node("symbol", "sym:app::copy1", R"({"body":"b1","name":"copy1"})"),
           node("symbol", "sym:app::copy2", R"({"body":"b1","name":"copy2"})"),
           edge("interpolates", "sym:app::a", "cap:json", R"({"via":"format"})", "src/lib.rs", 15),
           // A later contains edge of the same symbol, in another block, puts it in the test file.
           bare_edge("contains", "file:tests/t.rs", "sym:app::twin"),
           node("symbol", "sym:app::copy3", R"({"body":"b1","name":"copy3"})"),
           // A second file's findings and items, and a later node of a symbol that renames it.
           string_error(3, "src/two.rs"),
           R"({"t":"edge","kind":"contains","from":"file:src/two.rs","to":"sym:app::two","ev":[{"file":"src/two.rs","line":[2,4],"extractor":"rust"}]})",
           node("symbol", "sym:app::two", R"({"lang:kind":"fn","name":"two"})"),
           node("symbol", "sym:app::inner", R"({"lang:kind":"fn","name":"renamed"})"),
       })
    facts.push_back(fact);
  const auto cfg = config::Config::starting();
  const auto expected = Metrics::compute(stream(facts), cfg);
  // Guards against comparing empty lists below. Here four of the five spawn and environment
  // targets are unproven; only the literal one is not.
  ASSERT_FALSE(rule(expected, "unproven-spawn-targets").findings.empty());
  std::vector<std::string> items;
  for (const auto& f : rule(expected, "result-string-density").findings)
    if (f.item) items.push_back(f.item->name);
  std::ranges::sort(items);
  EXPECT_EQ(items, (std::vector<std::string>{"renamed", "two"}));

  // Running the last index first exposes work that relies on an earlier index being done.
  const Metrics::Spread backwards = [](std::size_t count, const std::function<void(std::size_t)>& each) {
    for (std::size_t i = count; i-- > 0;) each(i);
  };
  // One thread runs per index. The vector's destructor joins them all, so this returns only after
  // every call has ended, which the caller needs before it reads the results.
  const Metrics::Spread threads = [](std::size_t count, const std::function<void(std::size_t)>& each) {
    std::vector<std::jthread> running;
    for (std::size_t i = 0; i < count; ++i) running.emplace_back(each, i);
  };
  for (const std::size_t size : {1, 3, 7}) {
    const auto s = in_blocks(facts, size);
    for (const auto& [name, spread] : {std::pair{"backwards", backwards}, std::pair{"threads", threads}}) {
      SCOPED_TRACE(::testing::Message() << name << ", blocks of " << size);
      const auto m = Metrics::compute(s, cfg, spread);
      EXPECT_EQ(m.lines, expected.lines);
      EXPECT_DOUBLE_EQ(m.scale, expected.scale);
      ASSERT_EQ(m.measures.size(), expected.measures.size());
      for (const auto& [id, measure] : expected.measures) {
        EXPECT_EQ(rule(m, id).findings, measure.findings) << id;
        EXPECT_DOUBLE_EQ(rule(m, id).value, measure.value) << id;
      }
    }
  }
}

// A value of the wrong type reads as if it were not set: the number 7 gives an empty text, the
// text "false" is not the boolean false, and 1 is not true. A missing flag matches neither true
// nor false, so a negated test for one value cannot replace a test for the other.
TEST(Measurement, AttributesReadForgivingly) {
  const auto e = stream({bare_edge("spawns", "sym:a::f", "proc:git",
                                   R"({"bounded":"false","empty":1,"role":"test","via":7,"name":"x"})")})
                     .edges.at(0);
  EXPECT_EQ(attr(e, "name"), "x");
  EXPECT_EQ(attr(e, "via"), "");
  EXPECT_EQ(attr(e, "missing"), "");
  EXPECT_TRUE(is_test(e.attrs));
  EXPECT_FALSE(is_bool(e.attrs, "bounded", false));
  EXPECT_FALSE(is_bool(e.attrs, "empty", true));
  EXPECT_FALSE(is_bool(e.attrs, "missing", true));
  EXPECT_FALSE(is_bool(e.attrs, "missing", false));
}

// An empty package and no package differ. "sym:" and "sym:::f" have the prefix but an empty first
// segment and give the empty text; an id without "sym:" gives no value.
TEST(Measurement, PackageOfReadsTheFirstSegmentOfASymbolId) {
  struct Row {
    std::string id;
    std::optional<std::string_view> package;
  } rows[] = {{"sym:app::util::f", "app"}, {"sym:app", "app"}, {"sym:", ""},
              {"sym:::f", ""},             {"file:src/a.rs", std::nullopt}, {"app::f", std::nullopt}};
  for (const auto& row : rows) EXPECT_EQ(package_of(row.id), row.package) << row.id;
}

}  // namespace
}  // namespace jeq_score::metrics
