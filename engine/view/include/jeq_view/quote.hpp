#pragma once
// Quoting the source line of every finding a report lists.
#include <functional>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace jeq_view {

// A finding's file path → the file's whole text, lent until quote returns;
// nothing when it cannot be had.
using Reader = std::function<std::optional<std::string_view>(std::string_view path)>;

// Sets "text" on each finding of report["rules"][*]["findings"] whose "file"
// is a quotable text and whose "line" is a positive integer within the file:
// that line without its line end and trailing white space. The reader is asked
// once per file. Anything else is left as it was; never fails.
void quote(nlohmann::json& report, const Reader& reader);

// A relative path without a ".." segment: nothing outside the scanned tree
// may be quoted, whatever a fact says.
bool quotable(std::string_view path);

// The text without trailing Unicode white space.
std::string_view trim_end(std::string_view text);

}  // namespace jeq_view
