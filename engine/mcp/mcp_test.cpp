/*
 * Pins the exact bytes of the protocol core's replies and the edge cases of its text helpers. The
 * protocol tests feed whole lines to Session::handle, which parses the line, picks the method and
 * writes the reply; the others call display, trim and same_rule directly. Replies are mostly
 * compared as complete strings, so a change in key order, spacing or wording fails here as surely
 * as a change in meaning. Expected text therefore has to follow the writer's form: compact, with
 * members in ascending key order.
 */
#include "jeq_mcp/mcp.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "jeq_mcp/tools.hpp"
#include "jeq_schema/text.hpp"
#include "tests/support/deep_json.hpp"

namespace {

using jeq_mcp::Json;
using jeq_mcp::Session;
using jeq_mcp::Trouble;

// Holds id 1, so a line that expects this reply must send id 1. The protocol version is the core's
// own and does not follow the one a client asks for: the first case asks for 2024-11-05 and still
// gets this.
const std::string kInitialized =
    R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2025-06-18",)"
    R"("serverInfo":{"name":"jeq","version":"0.1.22"}}})";
// The id is null even when the line seems to carry one, as in the unclosed {"id":1 case: no
// request was read from it, so there is no id to give back.
const std::string kParseError = R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})";

// The id is JSON text and is spliced in unquoted and unescaped. A string id must bring its own
// quotes, and an object id must already have its keys in ascending order.
std::string not_found(const std::string& id) {
  return R"({"error":{"code":-32601,"message":"Method not found"},"id":)" + id + R"(,"jsonrpc":"2.0"})";
}

TEST(Protocol, LinesAndTheirReplies) {
  struct Case {
    std::string line;
    // No value means that nothing is sent back, which is not the same as an empty reply line.
    std::optional<std::string> reply;
  };
  // The rows follow the order of checks in read_request and handle_line. White space is trimmed
  // from the line, but not from a method name, so "tools/list " is not found. A blank line or an
  // object without an id gets no reply, whatever its method. A NUL is not white space, so it stays
  // on the line and makes it a parse error. The object id sent as z, a comes back as a, z, because
  // the writer sorts keys.
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05"}})", kInitialized},
      {R"({"id":1,"method":"initialize"})", kInitialized},
      {" \t" R"({"id":1,"method":"initialize"})" "\xc2\xa0 \r", kInitialized},
      {"\xe3\x80\x80" R"({"id":1,"method":"initialize"})" "\xe2\x80\xa8", kInitialized},
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", std::nullopt},
      {R"({"method":"tools/call","params":{"name":"score"}})", std::nullopt},
      {"{}", std::nullopt},
      {"", std::nullopt},
      {" \t\r\n", std::nullopt},
      {"\xc2\xa0", std::nullopt},
      {R"({"jsonrpc":"2.0","id":7,"method":"ping"})", not_found("7")},
      {R"({"id":2})", not_found("2")},
      {R"({"id":3,"method":5})", not_found("3")},
      {R"({"id":4,"method":"Initialize"})", not_found("4")},
      {R"({"id":5,"method":"tools/list "})", not_found("5")},
      {R"({"id":6,"method":" tools/list"})", not_found("6")},
      {R"({"id":"a\"b","method":"nope"})", not_found(R"("a\"b")")},
      {R"({"id":{"z":1,"a":[true,null]},"method":"nope"})", not_found(R"({"a":[true,null],"z":1})")},
      {R"({"id":-12,"method":"nope"})", not_found("-12")},
      {R"({"id":null,"method":"nope"})", not_found("null")},
      {R"([{"id":1,"method":"tools/list"}])", kParseError},
      {"[]", kParseError},
      {R"("tools/list")", kParseError},
      {"42", kParseError},
      {"null", kParseError},
      {"true", kParseError},
      {"hello", kParseError},
      {R"({"id":1)", kParseError},
      {R"({"id":1,"method":"initialize"} {"id":2,"method":"initialize"})", kParseError},
      {R"({"id":1,"method":"initialize"}x)", kParseError},
      {std::string(R"({"id":1,"method":"initialize"})") + '\0', kParseError},
      {std::string(R"({"id":1,"method":"initialize"})") + '\0' + "junk", kParseError},
      {R"({"id":1,"method":"tools/call"})",
       R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"tools/call needs the name of a tool.","type":"text"}],)"
       R"("isError":true}})"},
      {R"({"id":1,"method":"tools/call","params":{"name":" score"}})",
       R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"there is no tool named ' score'. jeq mcp has score, )"
       R"(findings, rules, explain and propose_rule.","type":"text"}],"isError":true}})"},
      {R"({"id":1,"method":"tools/call","params":{"name":7}})",
       R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"tools/call needs the name of a tool.","type":"text"}],)"
       R"("isError":true}})"},
      {R"({"id":1,"method":"tools/call","params":"score"})",
       R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"tools/call needs the name of a tool.","type":"text"}],)"
       R"("isError":true}})"},
      {R"({"id":1,"method":"tools/call","params":{"name":"explain","arguments":{"rule":"  "}}})",
       R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"explain needs the name of a rule.","type":"text"}],)"
       R"("isError":true}})"},
  };
  // One session serves every row, so a line that left something behind could upset the rows after
  // it.
  Session session;
  for (const auto& c : cases) {
    // The rows share one expectation, so the trace is what tells which line failed.
    SCOPED_TRACE(c.line);
    EXPECT_EQ(session.handle(c.line), c.reply);
  }
  // No row may cost a scan: the tool calls fail on their name or argument, and the one that names
  // score has no id and is dropped before it is run.
  EXPECT_EQ(session.scans(), 0u);
}

// The id is written back and params walked: nesting past the limit, in
// either, is a parse error; at the limit the id comes back whole.
TEST(Protocol, NestingUpToTheLimit) {
  using jeq_test::nested_json;
  const std::size_t limit = jeq_schema::json_depth_limit;
  Session session;
  for (bool objects : {false, true}) {
    // The message object around the id is itself one level, so an id of limit - 1 levels just fits
    // and one of limit levels is one too deep. With a limit of 10, an id nested 9 deep comes back
    // and one nested 10 deep is refused.
    const std::string id = nested_json(limit - 1, objects);
    EXPECT_EQ(session.handle(R"({"method":"nope","id":)" + id + "}"), not_found(id));
    EXPECT_EQ(session.handle(R"({"method":"nope","id":)" + nested_json(limit, objects) + "}"), kParseError);
    for (std::size_t depth : jeq_test::kHostileDepths) {
      SCOPED_TRACE(depth);
      // The method is one that would succeed, so a parse error shows that the depth stopped the
      // line before the method was looked at. The next check does the same for params, where the
      // id itself is harmless.
      EXPECT_EQ(session.handle(R"({"method":"initialize","id":)" + nested_json(depth, objects) + "}"), kParseError);
      EXPECT_EQ(session.handle(R"({"id":1,"method":"tools/call","params":)" + nested_json(depth, objects) + "}"),
                kParseError);
    }
  }
  // The same session still answers after the refused lines.
  EXPECT_EQ(session.handle(R"({"id":1,"method":"initialize"})"), kInitialized);
}

// A request is told from a notification by whether the id member is there, not by its value, so a
// null id still gets a reply.
TEST(Protocol, NullIdIsAnswered) {
  Session session;
  const auto reply = session.handle(R"({"id":null,"method":"tools/list"})");
  // Has to stop the test on failure, since the next line dereferences the reply.
  ASSERT_TRUE(reply);
  // This reply is put together from text: the closing brace is taken off the written head and the
  // catalogue is appended. The prefix checks that join and the key order.
  EXPECT_TRUE(reply->starts_with(R"({"id":null,"jsonrpc":"2.0","result":{"tools":[)")) << *reply;
}

// The catalogue, written out by hand from its tables.
TEST(Protocol, ToolsListBytes) {
  // Spliced into the properties of all five tools at its place in key order: after "file" in
  // findings, after "field" in propose_rule, and before "rule" wherever there is one.
  const std::string path =
      R"("path":{"description":"Repository root. Defaults to the current working directory.","type":"string"})";
  // Opens each tool but propose_rule, which can write jeq.json and so carries its own annotations.
  const std::string reads = R"("annotations":{"readOnlyHint":true},)";
  // Adjacent literals are joined before any + is applied, so each + needs a std::string on one
  // side; that is why the pieces around path and reads are broken where they are. The dash in
  // propose_rule's description stands in an ordinary literal because a raw one would keep its
  // escapes as plain text.
  const std::string expected =
      R"({"id":2,"jsonrpc":"2.0","result":{"tools":[)"
      // score
      "{" + reads +
      R"("description":"Category scores for the tree on disk, plus how long the scan took.",)"
      R"("inputSchema":{"properties":{)" + path + R"(},"type":"object"},"name":"score"},)"
      // findings
      "{" + reads +
      R"("description":"The findings. Optional rule and file filters. Each finding includes its rule and category.",)"
      R"("inputSchema":{"properties":{"file":{"description":"Only findings in this file.","type":"string"},)" + path +
      R"(,"rule":{"description":"Only findings from this rule.","type":"string"}},"type":"object"},"name":"findings"},)"
      // rules
      "{" + reads +
      R"("description":"Every rule in force: what it measures, what to do about it, its weight, and whether it is )"
      R"(deducting anything.",)"
      R"("inputSchema":{"properties":{)" + path + R"(},"type":"object"},"name":"rules"},)"
      // propose_rule
      R"({"annotations":{"destructiveHint":false,"idempotentHint":true,"readOnlyHint":false},)"
      R"("description":"Raise the standard: change a rule, but only in the direction that makes it stricter. A change )"
      R"(that would lower it is refused and the reason is returned )"
      "\xe2\x80\x94"
      R"( only a person may loosen a rule. Say why; the reason is kept beside the rule in jeq.json.",)"
      R"("inputSchema":{"properties":{)"
      R"("because":{"description":"Why this rule should be stricter. Kept in jeq.json beside the rule, for whoever )"
      R"(reads it next.","type":"string"},)"
      R"("field":{"description":"weight, free, full, enabled, or one of the rule's own parameters. Call explain to )"
      R"(see them.","type":"string"},)" +
      path +
      R"(,"rule":{"description":"The rule to change, for example oversized-files.","type":"string"},)"
      R"("value":{"description":"The new value. A number, or true/false for enabled."}},)"
      R"("required":["rule","field","value","because"],"type":"object"},"name":"propose_rule"},)"
      // explain
      "{" + reads +
      R"("description":"One rule, named, in full, plus its findings in this repository.",)"
      R"("inputSchema":{"properties":{)" + path +
      R"(,"rule":{"description":"The rule to explain, for example exit-in-library.","type":"string"}},)"
      R"("required":["rule"],"type":"object"},"name":"explain"})"
      "]}}";
  Session session;
  // The catalogue is written once for the whole process, so this text may date from an earlier
  // test with another session. The bytes must not depend on that.
  EXPECT_EQ(session.handle(R"({"id":2,"method":"tools/list"})"), expected);
  // The params, a cursor among them, are not read; every list is the same.
  EXPECT_EQ(session.handle(R"({"id":2,"method":"tools/list","params":{"cursor":"x"}})"), expected);
}

TEST(Trouble, Displays) {
  struct Case {
    Trouble trouble;
    std::string text;
  };
  // In the first refusal, unchanged outranks the rest: objections a and b are not shown. In the
  // others each objection gets a line with two spaces and the rule name before it, so it must name
  // its own field, as in params.max_lines. The field argument appears only in the closing command,
  // and lowers only picks the first sentence.
  const Case cases[] = {
      {Trouble::read_failure("nowhere", "No such file or directory"), "could not read nowhere: No such file or directory"},
      {Trouble::message("the scan's own words"), "the scan's own words"},
      {Trouble::fixed("explain needs the name of a rule."), "explain needs the name of a rule."},
      {Trouble::no_such_rule("x/y"), "there is no rule named 'x/y' in this tree. Call rules to see the ones in force."},
      {Trouble::refusal("oversized-files", "weight", {"a", "b"}, false, true),
       "oversized-files.weight is already that. Nothing to change."},
      {Trouble::refusal("oversized-files", "max_lines",
                        {"params.max_lines 1000 \u2192 900: which way", "free 3.5 \u2264 12 \u2192 13 > 12: backwards"},
                        false, false),
       "Refused: this cannot be shown to raise the standard, so only a person may make it.\n"
       "  oversized-files.params.max_lines 1000 \u2192 900: which way\n"
       "  oversized-files.free 3.5 \u2264 12 \u2192 13 > 12: backwards\n"
       "You may make oversized-files stricter. If this change is the right one, say so to the person you are "
       "working with and let them run: jeq config set oversized-files.max_lines <value>"},
      {Trouble::refusal("r", "weight", {"weight 30 \u2192 1: fewer"}, true, false),
       "Refused: this would lower the standard, and only a person may do that.\n"
       "  r.weight 30 \u2192 1: fewer\n"
       "You may make r stricter. If this change is the right one, say so to the person you are working with and let "
       "them run: jeq config set r.weight <value>"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.trouble.display(), c.text);
}

TEST(Text, TrimsUnicodeWhiteSpace) {
  // Literals are split before an "a" because it is a hex digit and would be read as part of the
  // escape in front of it. Trimming goes by whole code points: for "a\x80" the backward step lands
  // on the a, which decodes to 1 byte where 2 were spanned, so both bytes stay. In "\xc2 " the
  // space is no continuation byte, so it is trimmed alone and the broken lead byte is kept.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"  a b  ", "a b"},
      {"\t\n\v\f\r a", "a"},
      {"\xc2\x85\xc2\xa0" "a" "\xe1\x9a\x80\xe2\x80\x80\xe2\x80\x8a\xe2\x80\xaf\xe2\x81\x9f\xe3\x80\x80", "a"},
      // Not white space: zero-width space, byte-order mark, and a lone continuation byte.
      {"\xe2\x80\x8b" "a", "\xe2\x80\x8b" "a"},
      {"\xef\xbb\xbf" "a", "\xef\xbb\xbf" "a"},
      {"a\x80", "a\x80"},
      {" \xc3\xa9 ", "\xc3\xa9"},
      {"\xc2 ", "\xc2"},
  };
  // trim returns a view into its argument, here the table's own string, which outlives the
  // comparison.
  for (const auto& [in, out] : cases) EXPECT_EQ(jeq_mcp::trim(in), out) << in;
}

TEST(Tools, SameRule) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // The prefix may stand on either side and may hold slashes itself, but two different prefixes do
  // not match even when the last part agrees. The slash is required: "exit" merely begins
  // "exit-in-library". By the same rule the empty name matches "x/", as nothing follows the slash.
  const Case cases[] = {
      {"exit-in-library", "exit-in-library", true},
      {"exit-in-library", "containment/exit-in-library", true},
      {"containment/exit-in-library", "exit-in-library", true},
      {"a/exit-in-library", "b/exit-in-library", false},
      {"exit-in-library", "Exit-in-library", false},
      {"exit-in-library", "x/y/exit-in-library", true},
      {"", "x/", true},
      {"exit", "exit-in-library", false},
  };
  for (const auto& c : cases) EXPECT_EQ(jeq_mcp::tools::same_rule(c.a, c.b), c.same) << c.a << " " << c.b;
}

}  // namespace
