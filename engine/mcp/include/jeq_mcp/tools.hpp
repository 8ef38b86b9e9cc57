#pragma once
// The five MCP tools: the catalogue that "tools/list" answers and their
// execution for "tools/call". Every failure is a tool result marked as an
// error, never a JSON-RPC error.
#include <string>
#include <string_view>

#include "jeq_mcp/mcp.hpp"

namespace jeq_mcp::tools {

// {"tools": [score, findings, rules, propose_rule, explain]}, built anew.
Json list();
// The schema of the "path" argument every tool takes.
Json path_prop();

// The tool result for a "tools/call" params value.
Json call(Session& session, const Json& params);

// A value pretty-printed as the result's one text; a trouble as `fail`.
Json wrap(const Outcome<Json>& outcome);
// {"content":[{"text":text,"type":"text"}],"isError":true}
Json fail(std::string text);

// The argument when it is a string that is not blank, trimmed; otherwise a
// fixed trouble with the message.
[[nodiscard]] Outcome<std::string> text(const Json& arguments, std::string_view key, std::string_view message);

// Whether two rule names denote the same rule: equal, or one is the other
// behind a prefix and a slash.
bool same_rule(std::string_view a, std::string_view b);

// Writes jeq.json only when every change is tighter, and then empties the
// session's scan.
Json propose_rule(Session& session, const Json& arguments);

}  // namespace jeq_mcp::tools
