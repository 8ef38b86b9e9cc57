#pragma once
// The small pieces every reader of escaped text in the tree needs alike.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace jeq_schema {

// The character a JSON short escape stands for, given the letter after the
// backslash (" \ / b f n r t); nothing for any other letter, u included.
[[nodiscard]] std::optional<char> json_short_escape(char letter);

// The UTF-8 bytes of a code point below 0x110000, written into `buf`.
[[nodiscard]] std::string_view utf8_bytes(std::uint32_t cp, char (&buf)[4]);

// How deep arrays and objects may nest in JSON read from outside: every
// reader refuses text past it, so no walk of what was read (a copy, a
// writer, a comparison) can run out of stack.
inline constexpr std::size_t json_depth_limit = 512;

// Whether the text nests arrays and objects deeper than json_depth_limit,
// counting brackets outside strings as a JSON parser meets them; a cheap
// look before a parser whose result would be walked recursively.
[[nodiscard]] bool json_too_deep(std::string_view text);

}  // namespace jeq_schema
