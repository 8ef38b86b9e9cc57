/*
 * These tests check the two legibility shares, each a ratio of flagged edges to counted ones,
 * independent of the line total. Each row builds a stream, measures it and compares the ratio,
 * plus the findings for spawn targets. Rows with test code check that it leaves both numerator and
 * denominator.
 */
#include <gtest/gtest.h>

#include "test_streams.hpp"

namespace jeq_score::metrics {
namespace {

using namespace testing;

// Types match as whole texts, so only &String, String and &str count as bare, 3 of 8 in the second
// row. With no parameters left the share is 0, not a division by zero. In the last row the two
// functions alternate, which starts a new run at each change; every run is looked up by itself,
// leaving f with 1 bare of 3.
TEST(LegibilityRules, BareStringParamsIsAShareWithoutFindings) {
  const auto param = [](std::string_view from, std::string_view type) { return edge("param", from, type); };
  struct Row {
    std::string name;
    std::vector<std::string> facts;
    double value;
  } rows[] = {
      {"no parameters", {}, 0},
      {"bare and not bare",
       {param("sym:a::f", "type:&String"), param("sym:a::f", "type:String"), param("sym:a::f", "type:&str"),
        param("sym:a::f", "type:&mut String"), param("sym:a::f", "type:Option<String>"),
        param("sym:a::f", "type:Cow<str>"), param("sym:a::f", "type:str"), param("sym:a::f", "type:type:String")},
       3.0 / 8},
      {"every parameter in a test file",
       {file("tests/t.rs", "9", true), bare_edge("contains", "file:tests/t.rs", "sym:a::t"),
        param("sym:a::t", "type:String")},
       0},
      {"test-file parameters leave the denominator",
       {file("tests/t.rs", "9", true), bare_edge("contains", "file:tests/t.rs", "sym:a::t"),
        param("sym:a::t", "type:String"), param("sym:a::t", "type:u8"), param("sym:a::f", "type:String"),
        param("sym:a::f", "type:u8"), edge("returns", "sym:a::f", "type:String")},
       0.5},
      {"a test function's parameters between another's",
       {file("tests/t.rs", "9", true), bare_edge("contains", "file:tests/t.rs", "sym:a::t"),
        param("sym:a::f", "type:String"), param("sym:a::t", "type:String"), param("sym:a::t", "type:&str"),
        param("sym:a::f", "type:u8"), param("sym:a::t", "type:u8"), param("sym:a::f", "type:u8")},
       1.0 / 3},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto m = measure(row.facts);
    const auto& r = rule(m, "bare-string-params");
    EXPECT_DOUBLE_EQ(r.value, row.value);
    // This rule gives only a number, so a high value comes with no places to show.
    EXPECT_TRUE(r.findings.empty());
  }
}

// A target is flagged when "via" is a non-empty text other than "literal" or "const", matched by
// case, so "Literal" is flagged. An absent, empty or non-text "via" adds to the denominator only:
// one literal, one env, one missing and one unresolved give 2 / 4.
TEST(LegibilityRules, UnprovenSpawnTargets) {
  const auto spawn = [](std::string_view attrs) { return edge("spawns", "sym:a::f", "proc:x", attrs); };
  struct Row {
    std::string name;
    std::vector<std::string> facts;
    std::vector<std::string> expected;
    double value;
  } rows[] = {
      {"no targets", {}, {}, 0},
      {"literal, env, missing and unresolved",
       {spawn(R"({"via":"literal"})"), edge("reads_env", "sym:a::f", "env:HOME", R"({"via":"env"})"), spawn("{}"),
        spawn(R"({"via":"unresolved"})")},
       {"target unproven (env)", "target unproven (unresolved)"},
       0.5},
      {"empty and non-text provenance count in the denominator only",
       {spawn(R"({"via":""})"), spawn(R"({"via":3})"), spawn(R"({"via":"binding"})"), spawn(R"({"via":"Literal"})")},
       {"target unproven (binding)", "target unproven (Literal)"},
       0.5},
      {"a constant's value is as proven as a literal",
       {spawn(R"({"via":"const"})"), spawn(R"({"via":"binding"})")}, {"target unproven (binding)"}, 0.5},
      {"test code leaves both",
       {spawn(R"({"role":"test","via":"env"})"), spawn(R"({"via":"fn"})")}, {"target unproven (fn)"}, 1},
      {"other edges are not targets",
       {edge("spawn_arg", "sym:a::f", "proc:x", R"({"via":"unresolved"})"), spawn(R"({"via":"literal"})")}, {}, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto m = measure(row.facts);
    const auto& r = rule(m, "unproven-spawn-targets");
    // The order matters too: the environment read stands before the unresolved spawn in the
    // stream, so findings of both edge kinds must come out in stream order, not grouped by kind.
    EXPECT_EQ(whats(r), row.expected);
    EXPECT_DOUBLE_EQ(r.value, row.value);
  }
}

}  // namespace
}  // namespace jeq_score::metrics
