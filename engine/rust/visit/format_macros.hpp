#pragma once
// Which macros are looked into, and which of them build text from a format string.
#include <optional>
#include <string_view>

namespace jeq_rust::visit {

// Macros whose bodies are never parsed or walked.
bool skipped_macro(std::string_view name);

// Where the format string stands among the arguments of a print or format
// macro (after the destination of `write!` and `writeln!`); nothing for any
// other macro.
std::optional<std::size_t> format_string_index(std::string_view name);

// A text with a quotation mark directly, or after one space, followed by a
// colon: what a JSON object's keys look like.
bool looks_structured(std::string_view text);

}  // namespace jeq_rust::visit
