#pragma once
// The one-line text form of a record: compact JSON, keys in a fixed order,
// defaults and empty collections left out. No line feed is appended here.
#include <string>
#include <string_view>

#include "jeq_schema/fact.hpp"

namespace jeq_schema {

void append_line(std::string& out, const Fact& fact);
void append_line(std::string& out, const Header& header);
void append_line(std::string& out, const Node& node);
void append_line(std::string& out, const Edge& edge);
std::string to_line(const Fact& fact);

// A JSON string: quote and backslash escaped, \b \t \n \f \r, other control
// characters as \u00xx; every other byte (non-ASCII included) written raw.
void append_json_string(std::string& out, std::string_view text);
// Any JSON value in the same compact form; object keys in their map order,
// reals in their shortest round-trip form keeping a fraction, non-finite as null.
void append_json_value(std::string& out, const nlohmann::json& value);
void append_json_value(std::string& out, const Value& value);

}  // namespace jeq_schema
