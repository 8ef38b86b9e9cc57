/*
 * Checks the argument readers against bodies written as JSON literals, and the command lookup
 * against whole and near-miss names. A Call owns the parsed body and the states that an Invocation
 * only refers to, so it has to outlive the Invocation made from it. The refusal table sends each
 * result through failure(), which folds it into one string, so accepted and refused bodies can
 * share a table. The values themselves are compared in a test of their own, and the byte-body test
 * builds its Invocation by hand because Call makes JSON bodies only.
 */
#include "args.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "commands.hpp"

namespace {

using app_lib::Json;
namespace args = app_lib::args;

// An Invocation holds its Runtime by reference, so one must exist even for tests that only read
// arguments. It is built on first use and shared by the later calls.
app_lib::Runtime& runtime() {
  static app_lib::Runtime shared;
  return shared;
}

struct Call {
  app_shell::Body body;
  app_lib::States states;
  // The result views `command` and refers to this Call's body and states, so both the Call and the
  // name's characters must stay alive while it is used.
  app_lib::Invocation in(std::string_view command) const { return {command, body, "main", std::nullopt, states, runtime()}; }
  // With exceptions turned off in the parser, a malformed literal becomes a discarded value
  // instead of throwing. The empty second member means that the call carries no byte payload.
  explicit Call(const char* json) : body{Json::parse(json, nullptr, false), std::nullopt} {}
};

template <typename T>
std::string failure(const args::Read<T>& r) {
  // The marker drops the value that was read. It can't be mistaken for a refusal, since those
  // start with "invalid args".
  return r ? std::string("(read)") : r.error();
}

// Each kind of argument against the values it must refuse, with the exact
// rejection text.
TEST(Args, RefusalsNameTheKeyTheCommandAndTheReason) {
  struct Case {
    const char* body;
    // The lambdas below each have a type of their own; std::function gives them a common one, so
    // that they fit in one array.
    std::function<std::string(const app_lib::Invocation&)> read;
    std::string expected;
  };
  // Each lambda fixes its key, so a row's body must use that same key, unless the row is meant to
  // test a missing one.
  auto text = [](const auto& in) { return failure(args::text(in, "path")); };
  auto count = [](const auto& in) { return failure(args::count16(in, "rows")); };
  auto bytes = [](const auto& in) { return failure(args::bytes(in, "bytes")); };
  auto scores = [](const auto& in) { return failure(args::score_map(in, "scores")); };
  auto flag = [](const auto& in) { return failure(args::flag(in, "tracked")); };
  auto opt_flag = [](const auto& in) { return failure(args::optional_flag(in, "fresh")); };
  auto texts = [](const auto& in) { return failure(args::texts(in, "commands")); };
  auto any = [](const auto& in) { return failure(args::any(in, "value")); };
  auto record = [](const auto& in) { return failure(args::record(in, "settings", "Settings")); };
  const std::string p = "invalid args `path` for command `cmd`: ";
  // Limits are tested on both sides: 65535 is read as u16 and 65536 refused, 255 is read as u8 and
  // 256 refused. A whole number out of range is an "invalid value", while a fraction or another
  // kind of JSON is an "invalid type". A body that is an array has no keys, so it gets the
  // missing-key text. Null is refused for a text but accepted for an optional flag.
  const Case cases[] = {
      {"{}", text, p + "command cmd missing required key path"},
      {"[\"/r\"]", text, p + "command cmd missing required key path"},
      {R"({"path": 5})", text, p + "invalid type: integer `5`, expected a string"},
      {R"({"path": null})", text, p + "invalid type: null, expected a string"},
      {R"({"path": true})", text, p + "invalid type: boolean `true`, expected a string"},
      {R"({"path": [1]})", text, p + "invalid type: sequence, expected a string"},
      {R"({"path": "/r", "x": 1})", text, "(read)"},
      {R"({"rows": 0})", count, "(read)"},
      {R"({"rows": 65535})", count, "(read)"},
      {R"({"rows": 65536})", count, "invalid args `rows` for command `cmd`: invalid value: integer `65536`, expected u16"},
      {R"({"rows": 70000})", count, "invalid args `rows` for command `cmd`: invalid value: integer `70000`, expected u16"},
      {R"({"rows": -1})", count, "invalid args `rows` for command `cmd`: invalid value: integer `-1`, expected u16"},
      {R"({"rows": 24.5})", count, "invalid args `rows` for command `cmd`: invalid type: floating point `24.5`, expected u16"},
      {R"({"rows": "24"})", count, "invalid args `rows` for command `cmd`: invalid type: string \"24\", expected u16"},
      {R"({"bytes": [0, 255]})", bytes, "(read)"},
      {R"({"bytes": []})", bytes, "(read)"},
      {R"({"bytes": [256]})", bytes, "invalid args `bytes` for command `cmd`: invalid value: integer `256`, expected u8"},
      {R"({"bytes": "ab"})", bytes, "invalid args `bytes` for command `cmd`: invalid type: string \"ab\", expected a sequence"},
      {R"({"scores": {"security": 91, "quality": 78}})", scores, "(read)"},
      {R"({"scores": {"security": -1}})", scores,
       "invalid args `scores` for command `cmd`: invalid value: integer `-1`, expected u32"},
      {R"({"scores": {"security": 9.5}})", scores,
       "invalid args `scores` for command `cmd`: invalid type: floating point `9.5`, expected u32"},
      {R"({"scores": {"security": 4294967296}})", scores,
       "invalid args `scores` for command `cmd`: invalid value: integer `4294967296`, expected u32"},
      {R"({"scores": [1]})", scores, "invalid args `scores` for command `cmd`: invalid type: sequence, expected a map"},
      {R"({"tracked": "yes"})", flag, "invalid args `tracked` for command `cmd`: invalid type: string \"yes\", expected a boolean"},
      {R"({})", opt_flag, "(read)"},
      {R"({"fresh": null})", opt_flag, "(read)"},
      {R"({"fresh": 1})", opt_flag, "invalid args `fresh` for command `cmd`: invalid type: integer `1`, expected a boolean"},
      {R"({"commands": ["claude", 1]})", texts, "invalid args `commands` for command `cmd`: invalid type: integer `1`, expected a string"},
      {R"({"value": null})", any, "(read)"},
      {R"({})", any, "invalid args `value` for command `cmd`: command cmd missing required key value"},
      {R"({"settings": []})", record, "invalid args `settings` for command `cmd`: invalid type: sequence, expected struct Settings"},
  };
  for (const auto& c : cases) {
    Call call(c.body);
    EXPECT_EQ(c.read(call.in("cmd")), c.expected) << c.body;
  }
}

TEST(Args, ValuesAreReadAsGiven) {
  Call call(R"({"path": "/r", "fresh": true, "why": null, "rows": 24, "bytes": [104, 105],
               "scores": {"security": 91}, "commands": ["claude", "codex"], "value": [1, "x"]})");
  const auto in = call.in("cmd");
  EXPECT_EQ(args::text(in, "path").value(), "/r");
  EXPECT_EQ(args::optional_flag(in, "fresh").value(), std::optional<bool>(true));
  // A key that is not in the body and a key whose value is null both give an empty optional inside
  // a successful read, not a rejection.
  EXPECT_EQ(args::optional_flag(in, "absent").value(), std::nullopt);
  EXPECT_EQ(args::optional_text(in, "why").value(), std::nullopt);
  EXPECT_EQ(args::count16(in, "rows").value(), 24);
  EXPECT_EQ(args::bytes(in, "bytes").value(), (std::vector<std::uint8_t>{104, 105}));
  EXPECT_EQ(args::score_map(in, "scores").value().at("security"), 91u);
  EXPECT_EQ(args::texts(in, "commands").value(), (std::vector<std::string>{"claude", "codex"}));
  EXPECT_EQ(args::any(in, "value").value(), Json::parse(R"([1, "x"])"));
}

TEST(Args, AByteBodyFailsEveryKey) {
  app_shell::Body body{Json(), std::vector<std::uint8_t>{1, 2}};
  app_lib::States states;
  const app_lib::Invocation in{"is_repo", body, "main", std::nullopt, states, runtime()};
  EXPECT_EQ(failure(args::text(in, "path")),
            "invalid args `path` for command `is_repo`: command is_repo expected a value for key path but the IPC "
            "call used a bytes payload");
  // A JSON body may leave out an optional key, but a byte body is refused for it too, so a call of
  // the wrong kind is not taken for one with the key left out.
  EXPECT_FALSE(args::optional_flag(in, "fresh").has_value());
}

TEST(Commands, NamesAreFoundOnlyWhole) {
  // These include a name of the shortest length in the table, 7, and one of the longest, 21.
  for (const char* name : {"is_repo", "settings", "save_project_settings", "account_open_browser", "term_usage"})
    EXPECT_NE(app_lib::find(name), nullptr) << name;
  // "", "term" and the 22-character name fall outside the table's lengths. The others have a
  // length that some command has, so only the comparison of the characters can refuse them.
  for (const char* name : {"Is_repo", "is_repo ", "settings\n", "", "term", "save_project_settingsx", "plugin:app|name"})
    EXPECT_EQ(app_lib::find(name), nullptr) << name;
  EXPECT_EQ(app_lib::find("score_tree")->runs, app_lib::Runs::task);
  EXPECT_EQ(app_lib::find("term_resize")->runs, app_lib::Runs::dispatcher);
}

}  // namespace
