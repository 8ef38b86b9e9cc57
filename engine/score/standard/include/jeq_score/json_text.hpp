#pragma once
// JSON text with the engine's number forms: integers in plain decimal, reals
// as numbers::json_real (30.0, 0.35, 1e16; not finite → null). Objects print
// in the value's own member order (sorted for json, insertion for
// ordered_json); empty objects and arrays print as {} and [].
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace jeq_score::json_text {

// indent < 0: compact on one line; otherwise that many spaces per level.
std::string write(const nlohmann::json& value, int indent = -1);
std::string write(const nlohmann::ordered_json& value, int indent = -1);

// A JSON string as write() prints one: ill-formed UTF-8 as U+FFFD.
void append_string(std::string& out, std::string_view text);

// One JSON value and nothing after it but white space, or the reader's
// message; nesting deeper than jeq_schema::json_depth_limit is refused.
[[nodiscard]] std::expected<nlohmann::json, std::string> read(std::string_view text);

}  // namespace jeq_score::json_text
