#pragma once
// The small pieces every reader of escaped text in the tree needs alike.
#include <cstdint>
#include <optional>
#include <string_view>

namespace jeq_schema {

// The character a JSON short escape stands for, given the letter after the
// backslash (" \ / b f n r t); nothing for any other letter, u included.
[[nodiscard]] std::optional<char> json_short_escape(char letter);

// The UTF-8 bytes of a code point below 0x110000, written into `buf`.
[[nodiscard]] std::string_view utf8_bytes(std::uint32_t cp, char (&buf)[4]);

}  // namespace jeq_schema
