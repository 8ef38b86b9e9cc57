#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace jeq_rust::extract {

// The 1-based number of the first manifest line that declares the dependency:
// a line starting with the name followed by '=' or '.' (plain, inline-table
// and dotted entries), or a table header containing the name anywhere.
std::optional<std::uint32_t> manifest_line(std::string_view text, std::string_view name);

}  // namespace jeq_rust::extract
