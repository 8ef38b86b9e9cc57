/*
 * Pins the exact text that records, strings and JSON values are written as. Each test runs a table
 * of inputs with their expected output and compares whole strings, so a change in key order,
 * omitted defaults, escaping or number format fails a case.
 */
#include <string>

#include <gtest/gtest.h>

#include "jeq_schema/line.hpp"

namespace {
using namespace jeq_schema;

TEST(Line, WrittenForms) {
  // Attributes come out in key order, not in the order set: "path" is set before "lines" but
  // follows it. In the spawns case inferred("binding") shows up twice, as the confidence and as a
  // "via" attribute.
  const struct {
    Fact fact;
    std::string want;
  } cases[] = {
      {Fact::header("rust", "/tmp/demo"),
       R"({"t":"header","schema":"0.1.0","extractor":"rust","root":"/tmp/demo"})"},
      {Node(Id::file("src/main.rs"), NodeKind::File).attr("path", "src/main.rs").attr("lines", 42u),
       R"({"t":"node","id":"file:src/main.rs","kind":"file","attrs":{"lines":42,"path":"src/main.rs"}})"},
      {Node(Id::external("demo_net"), NodeKind::External), R"({"t":"node","id":"ext:demo_net","kind":"external"})"},
      {Edge(EdgeKind::Contains, Id::directory("src"), Id::file("src/main.rs")),
       R"({"t":"edge","kind":"contains","from":"dir:src","to":"file:src/main.rs"})"},
      {Edge(EdgeKind::Spawns, Id::symbol("demo::main"), Id::process("git"))
           .evidence(Evidence::spanning("src/main.rs", {7, 7}, {4, 26}))
           .inferred("binding")
           .attr("op", "std::process::Command::new"),
       R"({"t":"edge","kind":"spawns","from":"sym:demo::main","to":"proc:git","ev":[{"file":"src/main.rs","line":[7,7],"col":[4,26],"extractor":"rust"}],"confidence":"inferred","attrs":{"op":"std::process::Command::new","via":"binding"}})"},
      {Edge(EdgeKind::EffectFs, Id("a"), Id("b"))
           .evidence(Evidence{"build.rs", {3, 5}, {0, 0}, "rust", Source::Runtime}),
       R"({"t":"edge","kind":"effect_fs","from":"a","to":"b","ev":[{"file":"build.rs","line":[3,5],"extractor":"rust","source":"runtime"}]})"},
      // col is written as soon as either number is not 0; equal evidence twice stays twice.
      {Edge(EdgeKind::Calls, Id("a"), Id("b"))
           .evidence(Evidence::at("a.rs", 3, 3))
           .evidence(Evidence::spanning("a.rs", {3, 3}, {0, 7}))
           .evidence(Evidence::spanning("a.rs", {4294967295u, 4294967295u}, {3, 0}))
           .evidence(Evidence::at("a.rs", 3, 3)),
       R"({"t":"edge","kind":"calls","from":"a","to":"b","ev":[{"file":"a.rs","line":[3,3],"extractor":"rust"},{"file":"a.rs","line":[3,3],"col":[0,7],"extractor":"rust"},{"file":"a.rs","line":[4294967295,4294967295],"col":[3,0],"extractor":"rust"},{"file":"a.rs","line":[3,3],"extractor":"rust"}]})"},
      {Edge(EdgeKind::Discards, Id("a"), Id("b")).attr("n", std::uint64_t{18446744073709551615u}).attr("ok", false),
       R"({"t":"edge","kind":"discards","from":"a","to":"b","attrs":{"n":18446744073709551615,"ok":false}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_line(c.fact), c.want);
}

TEST(Line, StringEscaping) {
  const struct {
    std::string text;
    std::string want;
  } cases[] = {
      {"say \"hi\"\t\x01", R"("say \"hi\"\t\u0001")"},
      {"a\\b/c", R"("a\\b/c")"},
      {"\b\f\n\r", R"("\b\f\n\r")"},
      {std::string("\x00\x1f", 2), R"("\u0000\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"caf\xc3\xa9 \xe2\x9c\x93", "\"caf\xc3\xa9 \xe2\x9c\x93\""},
      {"", R"("")"},
  };
  for (const auto& c : cases) {
    // A fresh string for each case, because the function appends to what is already there.
    std::string out;
    append_json_string(out, c.text);
    EXPECT_EQ(out, c.want);
  }
}

// Values read back from a stream can be anything JSON holds.
TEST(Line, AnyJsonValue) {
  // Expected text differs from the input where the writer has its own form: 1e300 gains a plus
  // sign, and the object's keys are sorted, a before b. 30.0 must keep its fraction and the
  // largest unsigned 64-bit number all its digits.
  const struct {
    const char* json;
    std::string want;
  } cases[] = {
      {"null", "null"},
      {"-5", "-5"},
      {"30.0", "30.0"},
      {"0.35", "0.35"},
      {"1e300", "1e+300"},
      {R"([1,"x",{"b":true,"a":[]}])", R"([1,"x",{"a":[],"b":true}])"},
      {"18446744073709551615", "18446744073709551615"},
      {"false", "false"},
      {R"("a\"b\u0001")", R"("a\"b\u0001")"},
  };
  for (const auto& c : cases) {
    std::string out;
    // With exceptions off, malformed JSON in the table would parse to a discarded value instead of
    // throwing.
    append_json_value(out, Value(Value::Json::parse(c.json, nullptr, false)));
    // The input is added to the failure message to tell which case broke.
    EXPECT_EQ(out, c.want) << c.json;
  }
}

}  // namespace
