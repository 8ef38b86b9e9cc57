/*
 * Checks how single lines become records, mostly through read_record and tables of literal lines.
 * One group of tests fixes which spellings are accepted, which are dropped, and how attributes are
 * kept; another writes facts out with to_line and reads them back. The last test calls the quick
 * and the general reader separately on the same lines, to show that they agree wherever the quick
 * one answers. Failure messages print the line concerned, since many cases share one assertion.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "jeq_schema/fact.hpp"
#include "jeq_schema/line.hpp"
#include "jeq_schema/text.hpp"
#include "jeq_store/facts.hpp"
#include "written.hpp"

namespace {
using namespace jeq_schema;
using jeq_store::facts::read_record;

// Builds a node line that is the given number of levels deep: nested(3) has the object and two
// arrays, "deep":[[]]. The count must be at least 1, because levels - 1 is unsigned and would wrap
// at 0.
std::string nested(std::size_t levels) {
  // The record itself is one level; the rest nest inside an ignored key.
  return R"({"t":"node","id":"x","kind":"file","deep":)" + std::string(levels - 1, '[') +
         std::string(levels - 1, ']') + "}";
}

// Each row pairs a line with the record it must give, covering key order, ignored keys, both
// spellings of a wire name, white space around the record, and the array form. Several rows share
// one expected value, which shows that these spellings mean the same. The deepest row has 127
// levels and puts them under a key the node reader ignores, so only the parser's depth limit is at
// stake.
TEST(ReadRecord, AcceptedForms) {
  const Node file_x(Id("x"), NodeKind::File);
  const Edge calls(EdgeKind::Calls, Id("a"), Id("b"));
  // The evidence names no extractor or source here, yet it must equal rows that say "rust" and
  // "static", so those are what spanning fills in. The array row leaves the source out and must
  // match too.
  const Edge with_ev = Edge(calls).evidence(Evidence::spanning("a.rs", {1, 2}, {3, 4}));
  const struct {
    std::string line;
    Fact want;
  } cases[] = {
      {R"({"t":"header","schema":"9","extractor":"x","root":"/r"})", Header{"9", "x", "/r"}},
      {R"({"id":"x","kind":"file","t":"node"})", file_x},
      {R"({"t":"node","id":"x","kind":"file","other":[null,{"t":1}],"other":2})", file_x},
      {R"({"t":"node","id":"x","kind":{"file":null}})", file_x},
      {R"({"t":"node","id":"x","kind":{"file":{}}})", file_x},
      {R"({"t":"node","id":"x","kind":"file","attrs":{}})", file_x},
      {R"({"t":"node","id":"x","kind":"file"}   )", file_x},
      {"\t {\"t\":\"node\",\"id\":\"x\",\"kind\":\"file\"}\r", file_x},
      {R"({"t":"edge","kind":"calls","from":"a","to":"b","ev":[],"confidence":"proven"})", calls},
      {R"({"t":"edge","kind":"calls","from":"a","to":"b","confidence":{"inferred":null}})",
       [&] { Edge e = calls; e.confidence = Confidence::Inferred; return e; }()},
      {R"({"t":"edge","kind":"calls","from":"a","to":"b","ev":[{"file":"a.rs","line":[1,2],"extractor":"rust"}]})",
       Edge(calls).evidence(Evidence::at("a.rs", 1, 2))},
      {R"({"t":"edge","kind":"calls","from":"a","to":"b","ev":[{"source":"static","extractor":"rust","col":[3,4],"line":[1,2],"file":"a.rs","x":0}]})",
       with_ev},
      {R"({"t":"edge","kind":"calls","from":"a","to":"b","ev":[{"file":"a.rs","line":[4294967295,0],"extractor":"rust","source":{"runtime":{}}}]})",
       Edge(calls).evidence(Evidence{"a.rs", {4294967295u, 0}, {0, 0}, "rust", Source::Runtime})},
      {R"(["node","ext:x","external"])", Node(Id("ext:x"), NodeKind::External)},
      {R"(["header","0.1.0","rust","/r"])", Header{"0.1.0", "rust", "/r"}},
      {R"(["edge","calls","a","b",[["a.rs",[1,2],[3,4],"rust"]],"proven",{}])", with_ev},
      {R"(["edge","calls","a","b"])", calls},
      {nested(127), file_x},
  };
  // The assertion comes before the dereference and ends the test at the first line that gives no
  // record; a wrong record is only noted, and the loop goes on.
  for (const auto& c : cases) {
    const auto got = read_record(c.line);
    ASSERT_TRUE(got.has_value()) << c.line;
    EXPECT_EQ(*got, c.want) << c.line;
  }
}

// Attributes are looser than record fields: a repeated name is no error, and the later value
// replaces the earlier one, so "a" ends as -2 and not 1. The same holds one level down, where
// {"k":1,"k":"v"} becomes {"k":"v"}.
TEST(ReadRecord, AttributesKeepAnyJsonValueAndTheLaterOfTwo) {
  const auto got = read_record(
      R"({"t":"node","id":"x","kind":"file","attrs":{"a":1,"a":-2,"b":[1.5,null],"c":{"k":1,"k":"v"},"d":null}})");
  ASSERT_TRUE(got.has_value());
  const auto& attrs = std::get<Node>(got->record).attrs;
  EXPECT_EQ(attrs.at("a"), -2);
  EXPECT_EQ(attrs.at("b"), Value(Value::Json::parse("[1.5,null]")));
  EXPECT_EQ(attrs.at("c"), Value(Value::Json::parse(R"({"k":"v"})")));
  // A null value is stored under its name and not dropped; at would throw if "d" were missing.
  EXPECT_TRUE(attrs.at("d").is_null());
}

// Every line here must give nullopt and not a partly filled record. The first rows fail as JSON or
// by what stands around the object: form feed, no-break space and byte order mark are not JSON
// white space. Later rows are mostly well-formed JSON that breaks a rule of the records, such as a
// repeated or missing field, a name in the wrong case, a span that is not two unsigned 32-bit
// integers, or an array with too few or too many elements.
TEST(ReadRecord, SkippedLines) {
  const char* const cases[] = {
      "",
      "not json",
      "\f{\"t\":\"node\",\"id\":\"x\",\"kind\":\"file\"}",
      "\xc2\xa0{\"t\":\"node\",\"id\":\"x\",\"kind\":\"file\"}",
      "\xef\xbb\xbf{\"t\":\"node\",\"id\":\"x\",\"kind\":\"file\"}",
      R"({"t":"node","id":"x","kind":"file"}{"t":"node","id":"y","kind":"file"})",
      R"({"t":"node","id":"x","kind":"file"} x)",
      R"({"id":"x","kind":"file"})",
      R"({"t":"node","t":"node","id":"x","kind":"file"})",
      R"({"t":"Node","id":"x","kind":"file"})",
      R"({"t":null,"id":"x","kind":"file"})",
      R"({"t":"node","id":"x","kind":"File"})",
      R"({"t":"node","id":"x","kind":"crate"})",
      R"({"t":"node","id":"x","kind":{"file":1}})",
      R"({"t":"node","id":"x","kind":{"file":null,"dir":null}})",
      R"({"t":"node","id":"x","kind":"file","attrs":null})",
      R"({"t":"node","id":"x","kind":"file","attrs":[]})",
      R"({"t":"node","id":"x","id":"y","kind":"file"})",
      R"({"t":"node","id":7,"kind":"file"})",
      R"({"t":"node","kind":"file"})",
      R"({"t":"header","schema":"0.1.0","root":"/r"})",
      R"({"t":"edge","kind":"calls","from":"a","to":"b","ev":null})",
      R"({"t":"edge","kind":"calls","from":"a","to":"b","ev":{}})",
      R"({"t":"edge","kind":"calls","from":"a","to":"b","confidence":null})",
      R"({"t":"edge","kind":"calls","from":"a","to":"b","confidence":"sure"})",
      R"({"t":"edge","kind":"calls","from":"a","to":null})",
      R"({"t":"edge","kind":"calls","from":"a","to":"b","ev":[{"file":"a.rs","line":[1,2]}]})",
      R"({"t":"edge","kind":"calls","from":"a","to":"b","ev":[{"file":"a.rs","line":[1.0,2],"extractor":"r"}]})",
      R"({"t":"edge","kind":"calls","from":"a","to":"b","ev":[{"file":"a.rs","line":[-1,2],"extractor":"r"}]})",
      R"({"t":"edge","kind":"calls","from":"a","to":"b","ev":[{"file":"a.rs","line":[4294967296,1],"extractor":"r"}]})",
      R"({"t":"edge","kind":"calls","from":"a","to":"b","ev":[{"file":"a.rs","line":[1],"extractor":"r"}]})",
      R"({"t":"edge","kind":"calls","from":"a","to":"b","ev":[{"file":"a.rs","line":[1,2,3],"extractor":"r"}]})",
      R"({"t":"edge","kind":"calls","from":"a","to":"b","ev":[{"file":"a.rs","line":"1,2","extractor":"r"}]})",
      R"({"t":"edge","kind":"calls","from":"a","to":"b","ev":[{"file":"a.rs","line":[1,2],"line":[1,2],"extractor":"r"}]})",
      R"({"t":"edge","kind":"calls","from":"a","to":"b","ev":[{"file":"a.rs","line":[1,2],"extractor":"r","source":"Runtime"}]})",
      R"({"t":"edge","kind":"calls","from":"a","to":"b","ev":[{"file":"a.rs","line":[1,2],"extractor":"r"},1]})",
      R"(["node","x"])",
      R"(["node","x","file",{},1])",
      R"(["node","x","file",null])",
      R"(["edge","calls","a","b",[["a.rs",[1,2],"rust"]]])",
      R"(["header","0.1.0","rust"])",
      R"([])",
      R"("node")",
      R"({"t":"node","id":"\ud800","kind":"file"})",
      "{\"t\":\"node\",\"id\":\"\xff\",\"kind\":\"file\"}",
  };
  // The expectation does not stop the loop, so one run reports each line that was wrongly
  // accepted.
  for (const char* line : cases) EXPECT_EQ(read_record(line), std::nullopt) << line;
  // One level past the limit must fail, although the deep value sits under a key that would be
  // ignored: the whole line is parsed before any key is looked at.
  EXPECT_EQ(read_record(nested(json_depth_limit + 1)), std::nullopt);
}

// Everything the writer's text form produces reads back to the same record.
TEST(ReadRecord, ReadsBackTheWrittenForm) {
  // The facts are chosen for what is hard to write and read: quotes in a path, a tab and the
  // control character 0x01 in an id, evidence with and without a column span, and the largest
  // 64-bit unsigned integer. JSON has no short escape for 0x01, so that edge also needs the
  // general reader.
  const Fact cases[] = {
      Fact::header("rust", "/tmp/demo \"quoted\""),
      Node(Id::file("src/main.rs"), NodeKind::File).attr("lines", 42u).attr("path", "src/main.rs"),
      Node(Id::type_ref("Vec<u8>"), NodeKind::Type),
      Edge(EdgeKind::Spawns, Id::symbol("demo::main"), Id::process("git\t\x01"))
          .evidence(Evidence::spanning("src/main.rs", {7, 7}, {4, 26}))
          .evidence(Evidence{"build.rs", {3, 5}, {0, 0}, "rust", Source::Runtime})
          .inferred("binding")
          .attr("big", std::uint64_t{18446744073709551615u})
          .attr("flag", true),
  };
  for (const auto& fact : cases) EXPECT_EQ(read_record(to_line(fact)), fact) << to_line(fact);
}

// The quick path reads a line of the writer's form as the general reader
// does, and leaves every other line to it.
TEST(ReadRecord, TheQuickPathReadsWhatTheGeneralReaderReads) {
  // Both prefixes are left open on purpose; each row supplies the rest, the closing brace
  // included. The node prefix stops right before the id's value, so rows can also try broken
  // strings there.
  const std::string edge = R"({"t":"edge","kind":"calls","from":"a","to":"b")";
  const std::string node = R"({"t":"node","id":)";
  // quick tells whether read_written itself must take the line. False does not mean unreadable:
  // "n":1.0 is left to the general reader and read there, while "n":01 is refused by both.
  const struct {
    std::string line;
    bool quick;
  } cases[] = {
      {R"({"t":"header","schema":"0.1.0","extractor":"rust","root":"/r \"q\""})", true},
      {node + R"("x","kind":"file","attrs":{"a":"t","b":0,"c":18446744073709551615,"d":true,"e":false}})", true},
      {node + R"("x","kind":"file","attrs":{"b":1,"a":2,"b":3}})", true},
      {node + R"("x","kind":"file","attrs":{}})", true},
      {node + R"("\" \\ \/ \b \f \n \r \t","kind":"file"})", true},
      {node + "\"\xc3\xa9 \xe2\x82\xac \xed\x9f\xbf \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf \x7f\",\"kind\":\"file\"}", true},
      {edge + R"(,"ev":[{"file":"a.rs","line":[1,2],"col":[0,0],"extractor":"rust"},{"file":"b.rs","line":[4294967295,0],"col":[3,4],"extractor":"rust","source":"runtime"}],"confidence":"inferred","attrs":{"via":"binding"}})", true},
      {edge + R"(,"ev":[],"confidence":"proven"})", true},
      {node + R"("x","kind":"crate"})", false},
      {node + R"("x","kind":"file","attrs":{"n":1.0}})", false},
      {node + R"("x","kind":"file","attrs":{"n":1e3}})", false},
      {node + R"("x","kind":"file","attrs":{"n":-1}})", false},
      {node + R"("x","kind":"file","attrs":{"n":01}})", false},
      {node + R"("x","kind":"file","attrs":{"n":18446744073709551616}})", false},
      {node + R"("x","kind":"file","attrs":{"n":null}})", false},
      {node + R"("x","kind":"file","attrs":{"n":[1]}})", false},
      {node + R"("x","kind":"file","attrs":{"n":{}}})", false},
      {node + R"("\u0041","kind":"file"})", false},
      {node + R"("\x","kind":"file"})", false},
      {node + "\"\x01\",\"kind\":\"file\"}", false},
      {node + "\"\xc0\x80\",\"kind\":\"file\"}", false},
      {node + "\"\xed\xa0\x80\",\"kind\":\"file\"}", false},
      {node + "\"\xf4\x90\x80\x80\",\"kind\":\"file\"}", false},
      {node + "\"\xe2\x82\",\"kind\":\"file\"}", false},
      {node + "\"\x80\",\"kind\":\"file\"}", false},
      {R"({"t":"node", "id":"x","kind":"file"})", false},
      {R"({"t":"node","id":"x","kind":"file"} )", false},
      {R"({"t":"node","kind":"file","id":"x"})", false},
      {R"({"t":"node","id":"x","kind":"file","other":1})", false},
      {R"({"t":"node","id":"x","kind":"file"}{})", false},
      {edge + R"(,"ev":[{"file":"a.rs","line":[1,4294967296],"extractor":"rust"}]})", false},
      {edge + R"(,"ev":[{"file":"a.rs","line":[1,2],"extractor":"rust","source":"static","x":1}]})", false},
  };
  for (const auto& c : cases) {
    const auto quick = jeq_store::facts::read_written(c.line);
    // Checked apart from the result, because a line wrongly declined would still be read correctly
    // by the general reader and the other expectations would not notice.
    EXPECT_EQ(quick.has_value(), c.quick) << c.line;
    // Holds for every row, also where both sides are nullopt, as for the unknown kind "crate".
    EXPECT_EQ(read_record(c.line), jeq_store::facts::read_any_form(c.line)) << c.line;
    if (quick) {
      // Compares the quick answer directly with the general one, so a line taken too readily shows
      // up as a difference or as a record against nullopt.
      EXPECT_EQ(quick, jeq_store::facts::read_any_form(c.line)) << c.line;
    }
  }
}

}  // namespace
