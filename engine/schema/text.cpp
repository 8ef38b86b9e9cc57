/*
 * Helpers that work on raw JSON text and code points: one maps the letter of a short escape to its
 * character, one encodes a code point as UTF-8, and one measures nesting without parsing. They
 * share no state.
 */
#include "jeq_schema/text.hpp"

namespace jeq_schema {

std::optional<char> json_short_escape(char letter) {
  switch (letter) {
    case '"': return '"';
    case '\\': return '\\';
    case '/': return '/';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return std::nullopt;
  }
}

// The view points into buf, so it lasts only as long as the caller's array. 0x7FF gives 0xC0 |
// 0x1F = 0xDF, then 0x80 | 0x3F = 0xBF.
std::string_view utf8_bytes(std::uint32_t cp, char (&buf)[4]) {
  if (cp < 0x80) {
    buf[0] = char(cp);
    return {buf, 1};
  }
  if (cp < 0x800) {
    buf[0] = char(0xC0 | (cp >> 6));
    buf[1] = char(0x80 | (cp & 0x3F));
    return {buf, 2};
  }
  if (cp < 0x10000) {
    buf[0] = char(0xE0 | (cp >> 12));
    buf[1] = char(0x80 | ((cp >> 6) & 0x3F));
    buf[2] = char(0x80 | (cp & 0x3F));
    return {buf, 3};
  }
  buf[0] = char(0xF0 | (cp >> 18));
  buf[1] = char(0x80 | ((cp >> 12) & 0x3F));
  buf[2] = char(0x80 | ((cp >> 6) & 0x3F));
  buf[3] = char(0x80 | (cp & 0x3F));
  return {buf, 4};
}

bool json_too_deep(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // Steps over the escaped character, so that an escaped quote does not close the string.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > json_depth_limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

}  // namespace jeq_schema
