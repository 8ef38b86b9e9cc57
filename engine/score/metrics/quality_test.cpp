/*
 * Gives the quality rules small streams of edges and nodes and checks the text of each finding,
 * and for copied bodies also the file and the value. Tables of rows hold the facts next to the
 * expected result, run either by expect_cases or by a loop in the test. The rules treat test code
 * differently, so rows repeat that question for each of them: String errors and copied bodies go
 * by the file a symbol is in, hand-built JSON by the edge's own role, and crate-level silencing
 * counts everywhere.
 */
#include <gtest/gtest.h>

#include "test_streams.hpp"

namespace jeq_score::metrics {
namespace {

using namespace testing;

// A file marked as test code with one free function and one impl method.
std::vector<std::string> test_file_symbols() {
  // The file contains helper and Fixture directly, but build only through Fixture. That gap is
  // what the String-error rows rely on: helper is taken as test code and build is not.
  return {file("tests/t.rs", "10", true), bare_edge("contains", "file:tests/t.rs", "sym:app::helper"),
          bare_edge("contains", "file:tests/t.rs", "sym:app::Fixture"),
          bare_edge("contains", "sym:app::Fixture", "sym:app::Fixture::build")};
}

// The added facts go after the first ones, and that order matters where a later contains edge
// overrides an earlier one. The first list is a copy, so the caller's own stays as it was.
std::vector<std::string> with(std::vector<std::string> facts, const std::vector<std::string>& more) {
  facts.insert(facts.end(), more.begin(), more.end());
  return facts;
}

// A finding needs a returns edge whose outermost type is Result with at least two arguments
// besides lifetimes, the last spelled exactly String, or an "error" attribute of String. The param
// edge with a matching type is therefore ignored.
TEST(QualityRules, ResultStringDensity) {
  const std::string text = "returns Result<_, String>";
  // In `Result<Box<dyn Fn()->u8>,String>` the > of the arrow must not close a bracket; if it did,
  // the depth would drop below zero at the next > and the type would be turned down.
  // `Result<'db,String>` loses its lifetime and has one argument left, too few to name an error.
  // `HashMap<K,String>` ends like a match and fails only on its base name.
  expect_cases("result-string-density",
               {
                   {"String errors, spaces ignored",
                    {edge("returns", "sym:a::f", "type:Result<(), String>"),
                     edge("returns", "sym:a::f", "type:Result<Vec<u8>,String>"),
                     edge("returns", "sym:a::f", "type:Result<u8 , String >")},
                    {text, text, text}},
                   {"a path to Result, a reference and a nested Result",
                    {edge("returns", "sym:a::f", "type:std::result::Result<u8,String>"),
                     edge("returns", "sym:a::f", "type:&Result<Result<u8,io::Error>,String>"),
                     edge("returns", "sym:a::f", "type:Result<Box<dyn Fn()->u8>,String>")},
                    {text, text, text}},
                   {"String inside another outer type is no error type",
                    {edge("returns", "sym:a::f", "type:Option<HashMap<u32, String>>"),
                     edge("returns", "sym:a::f", "type:Option<Mut<'_,String>>"),
                     edge("returns", "sym:a::f", "type:HashMap<K,String>"),
                     edge("returns", "sym:a::f", "type:Result<HashMap<K,String>,E>")},
                    {}},
                   {"an alias of Result<_, String>, as the extractor marks it",
                    {edge("returns", "sym:a::f", "type:Result<()>", R"({"error":"String"})"),
                     edge("returns", "sym:a::f", "type:Fallible<u8>", R"({"error":"String"})")},
                    {text, text}},
                   {"an alias's lone argument is its value, not its error",
                    {edge("returns", "sym:a::f", "type:io::Result<String>"),
                     edge("returns", "sym:a::f", "type:Result<'db,String>"),
                     edge("returns", "sym:a::f", "type:Result<'db,T>")},
                    {}},
                   {"real error types, and a String spelled out in full",
                    {edge("returns", "sym:a::f", "type:Result<(), io::Error>"),
                     edge("returns", "sym:a::f", "type:Result<T, std::string::String>"),
                     edge("returns", "sym:a::f", "type:String"), edge("param", "sym:a::f", "type:Result<(), String>")},
                    {}},
                   {"a free function of a test file is skipped; an impl method there is not",
                    with(test_file_symbols(), {edge("returns", "sym:app::helper", "type:Result<(), String>"),
                                               edge("returns", "sym:app::Fixture::build", "type:Result<(), String>")}),
                    {text}},
                   {"the later of two contains edges says whose file a symbol is in",
                    with(test_file_symbols(), {file("src/lib.rs", "10"),
                                               bare_edge("contains", "file:src/lib.rs", "sym:app::helper"),
                                               edge("returns", "sym:app::helper", "type:Result<(), String>")}),
                    {text}},
                   {"an edge marked as test code outside a test file still counts",
                    {edge("returns", "sym:a::f", "type:Result<(), String>", R"({"role":"test"})")}, {text}},
               });
}

// The scope is checked first and must equal "crate"; after that the two rules judge the same edge
// independently. Breadth decides the first, the mere presence of "documented" the second, so
// `"documented":false` still counts as documented.
TEST(QualityRules, CrateLevelSilencing) {
  const auto silences = [](std::string_view attrs) { return edge("silences", "file:src/lib.rs", "cap:lint", attrs); };
  struct Row {
    std::string name;
    std::string fact;
    // One fact may fill both lists, one of them or neither. A missing form is written as allow,
    // and a missing lint leaves the parentheses empty.
    std::vector<std::string> broad, undocumented;
  } rows[] = {
      {"broad and without a reason counts for both",
       silences(R"({"breadth":"broad","lint":"clippy::all","scope":"crate"})"),
       {"crate-wide allow(clippy::all)"}, {"allow(clippy::all) with no reason"}},
      {"documented: the value is not looked at",
       silences(R"({"breadth":"broad","documented":false,"lint":"warnings","scope":"crate"})"),
       {"crate-wide allow(warnings)"}, {}},
      {"a specific lint without a reason",
       silences(R"({"breadth":"specific","lint":"dead_code","scope":"crate"})"), {}, {"allow(dead_code) with no reason"}},
      {"no lint writes an empty name", silences(R"({"breadth":"broad","scope":"crate"})"),
       {"crate-wide allow()"}, {"allow() with no reason"}},
      {"test code still counts", silences(R"({"breadth":"broad","lint":"warnings","role":"test","scope":"crate"})"),
       {"crate-wide allow(warnings)"}, {"allow(warnings) with no reason"}},
      {"an expect is named as written",
       silences(R"({"breadth":"broad","form":"expect","lint":"warnings","scope":"crate"})"),
       {"crate-wide expect(warnings)"}, {"expect(warnings) with no reason"}},
      {"item scope counts for neither", silences(R"({"breadth":"broad","lint":"warnings","scope":"item"})"), {}, {}},
      {"scope must be exactly crate", silences(R"({"breadth":"broad","lint":"warnings","scope":"Crate"})"), {}, {}},
      {"no scope", silences(R"({"breadth":"broad","lint":"warnings"})"), {}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto m = measure({row.fact});
    EXPECT_EQ(whats(rule(m, "broad-lint-silencing")), row.broad);
    EXPECT_EQ(whats(rule(m, "undocumented-suppressions")), row.undocumented);
  }
}

// The body is pasted in as raw JSON, so a text body has to bring its own quotes, as in R"("{x}")",
// while 7 or {"t":1} gives a number or an object. Doubled braces in the format string stand for
// single ones.
std::string with_body(std::string_view id, std::string_view body) {
  return node("symbol", id, fmt::format(R"({{"body":{},"name":"x"}})", body));
}

// The first member of a group is the original and each later one gives a finding that names it, so
// three equal bodies make two copies. Symbols of test files are dropped before grouping and can be
// neither original nor copy.
TEST(QualityRules, DuplicatedBodies) {
  struct Row {
    std::string name;
    std::vector<std::string> facts;
    // In the last row the groups are p and s, then q, r and u, then t alone. Findings are written
    // group by group, so s comes before r although r stands earlier in the stream, and t gives
    // none.
    std::vector<std::pair<std::string, std::string>> copies;  // (what, file)
  } rows[] = {
      {"three alike give two copies of the first",
       {with_body("sym:app::a", R"("{x}")"), with_body("sym:app::b", R"("{x}")"), with_body("sym:app::c", R"("{x}")")},
       {{"copy of app::a", "app::b"}, {"copy of app::a", "app::c"}}},
      {"a copy in a test file is left out",
       with(test_file_symbols(), {with_body("sym:app::a", R"("{x}")"), with_body("sym:app::helper", R"("{x}")"),
                                  with_body("sym:app::c", R"("{x}")")}),
       {{"copy of app::a", "app::c"}}},
      {"a body that is not text is never grouped",
       {with_body("sym:app::a", "7"), with_body("sym:app::b", "7"), with_body("sym:app::c", R"({"t":1})"),
        with_body("sym:app::d", R"({"t":1})")},
       {}},
      {"a repeated node line is a copy of itself",
       {with_body("sym:app::a", R"("{x}")"), with_body("sym:app::a", R"("{x}")")}, {{"copy of app::a", "app::a"}}},
      {"every leading sym: goes, and any node kind counts",
       {with_body("sym:sym:app::a", R"("{y}")"), node("type", "type:T", R"({"body":"{y}"})")},
       {{"copy of app::a", "type:T"}}},
      {"groups follow their first member, copies their own order",
       {with_body("sym:app::p", R"("{1}")"), with_body("sym:app::q", R"("{2}")"), with_body("sym:app::r", R"("{2}")"),
        with_body("sym:app::s", R"("{1}")"), with_body("sym:app::t", R"("{3}")"), with_body("sym:app::u", R"("{2}")")},
       {{"copy of app::p", "app::s"}, {"copy of app::q", "app::r"}, {"copy of app::q", "app::u"}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto m = measure(row.facts);
    const auto& r = rule(m, "duplicated-bodies");
    std::vector<std::pair<std::string, std::string>> copies;
    for (const auto& f : r.findings) {
      copies.emplace_back(f.what, f.file);
      // A copy is reported by its symbol id in the file field, with no line or item, since the
      // rule works from nodes and not from edges that carry a place.
      EXPECT_EQ(f.line, 0u);
      EXPECT_EQ(f.item, std::nullopt);
    }
    EXPECT_EQ(copies, row.copies);
    // No row has a measured file outside test code, and for such a stream each copy is expected to
    // add 20 to the value.
    EXPECT_DOUBLE_EQ(r.value, 20.0 * static_cast<double>(row.copies.size()));
  }
}

TEST(QualityRules, HandBuiltJson) {
  // The macro name comes straight from "via", so an edge without attributes leaves nothing before
  // the exclamation mark yet still counts. The edge with the test role is dropped, unlike a
  // returns or silences edge with the same role.
  expect_cases("hand-built-json",
               {
                   {"the macro names itself",
                    {edge("interpolates", "sym:a::f", "cap:json", R"({"via":"format"})"),
                     edge("interpolates", "sym:a::f", "cap:json", R"({"via":"write"})")},
                    {"format! builds the object", "write! builds the object"}},
                   {"no attributes", {edge("interpolates", "sym:a::f", "cap:json")}, {"! builds the object"}},
                   {"test code", {edge("interpolates", "sym:a::f", "cap:json", R"({"role":"test","via":"format"})")}, {}},
               });
}

}  // namespace
}  // namespace jeq_score::metrics
