#include "rust/syntax/strings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "jeq_schema/text.hpp"

namespace jeq_rust::syntax {
namespace {

enum class Flavor { str, bytes, c_str, chr, byte_chr };

bool is_string_flavor(Flavor f) { return f == Flavor::str || f == Flavor::bytes || f == Flavor::c_str; }
bool is_byte_flavor(Flavor f) { return f == Flavor::bytes || f == Flavor::byte_chr; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct Decoded {
  std::string value;
  std::string bad_escape;  // the first escape Rust rejects, as written
};

// Where an escape ends and whether Rust takes it; `next` is where the text
// goes on, or the end of the escape as written when it is rejected.
struct Step {
  std::size_t next;
  bool ok;
};

// \xHH, from the first digit at `i`. Byte values past 0x7F are only checked,
// never stored: byte literals give no text value, and a text must stay UTF-8.
Step hex_escape(std::string_view body, std::size_t i, Flavor flavor, std::string& value) {
  if (i + 2 > body.size() || hex_digit(body[i]) < 0 || hex_digit(body[i + 1]) < 0)
    return {std::min(i + 2, body.size()), false};
  const int v = hex_digit(body[i]) * 16 + hex_digit(body[i + 1]);
  i += 2;
  if (v > 0x7F && !is_byte_flavor(flavor) && flavor != Flavor::c_str) return {i, false};
  if (v == 0 && flavor == Flavor::c_str) return {i, false};
  if (v <= 0x7F) value += static_cast<char>(v);
  return {i, true};
}

// \u{...}, from the character after the `u` at `i`.
Step unicode_escape(std::string_view body, std::size_t i, Flavor flavor, std::string& value) {
  if (is_byte_flavor(flavor) || i >= body.size() || body[i] != '{') return {i, false};
  std::size_t j = i + 1;
  std::uint32_t v = 0;
  int digits = 0;
  for (; j < body.size() && body[j] != '}'; ++j) {
    if (body[j] == '_' && digits > 0) continue;
    const int h = hex_digit(body[j]);
    if (h < 0 || ++digits > 6) break;
    v = v * 16 + static_cast<std::uint32_t>(h);
  }
  if (j >= body.size() || body[j] != '}' || digits == 0) return {std::min(j + 1, body.size()), false};
  i = j + 1;
  if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return {i, false};
  if (v == 0 && flavor == Flavor::c_str) return {i, false};
  char buf[4];
  value += jeq_schema::utf8_bytes(v, buf);
  return {i, true};
}

// The escape whose backslash is at `start`; its value is appended when Rust takes it.
Step escape(std::string_view body, std::size_t start, Flavor flavor, std::string& value) {
  if (start + 1 >= body.size()) return {body.size(), false};
  const char e = body[start + 1];
  std::size_t i = start + 2;
  switch (e) {
    case 'n': value += '\n'; break;
    case 'r': value += '\r'; break;
    case 't': value += '\t'; break;
    case '\\': value += '\\'; break;
    case '\'': value += '\''; break;
    case '"': value += '"'; break;
    case '0':
      if (flavor == Flavor::c_str) return {i, false};
      value += '\0';
      break;
    case 'x': return hex_escape(body, i, flavor, value);
    case 'u': return unicode_escape(body, i, flavor, value);
    case '\n':
    case '\r':
      if (!is_string_flavor(flavor)) return {i, false};
      // A line continuation: the line end and the next line's leading whitespace vanish.
      while (i < body.size() && (body[i] == ' ' || body[i] == '\t' || body[i] == '\n' || body[i] == '\r')) ++i;
      break;
    default:
      // Take the whole character after the backslash into the message.
      while (i < body.size() && (static_cast<unsigned char>(body[i]) & 0xC0) == 0x80) ++i;
      return {i, false};
  }
  return {i, true};
}

// Resolves the escapes of the text between a literal's quotes.
Decoded decode(std::string_view body, Flavor flavor) {
  Decoded d;
  std::size_t i = 0;
  while (i < body.size()) {
    const char c = body[i];
    if (c == '\r' && i + 1 < body.size() && body[i + 1] == '\n') {
      d.value += '\n';
      i += 2;
      continue;
    }
    if (c != '\\') {
      d.value += c;
      ++i;
      continue;
    }
    const Step step = escape(body, i, flavor, d.value);
    if (!step.ok) {
      d.bad_escape = std::string(body.substr(i, step.next - i));
      return d;
    }
    i = step.next;
  }
  return d;
}

struct Parts {
  Flavor flavor = Flavor::str;
  bool raw = false;
  std::string_view body;
};

// Splits a literal's text into its flavour and the text between its quotes.
std::optional<Parts> split(const Node& literal) {
  std::string_view t = literal.text();
  Parts p;
  if (literal.is("raw_string_literal")) {
    p.raw = true;
    if (t.starts_with('b')) p.flavor = Flavor::bytes, t.remove_prefix(1);
    else if (t.starts_with('c')) p.flavor = Flavor::c_str, t.remove_prefix(1);
    if (!t.starts_with('r')) return std::nullopt;
    t.remove_prefix(1);
    std::size_t hashes = 0;
    while (hashes < t.size() && t[hashes] == '#') ++hashes;
    if (t.size() < 2 * hashes + 2 || t[hashes] != '"') return std::nullopt;
    p.body = t.substr(hashes + 1, t.size() - 2 * hashes - 2);
    return p;
  }
  const bool chr = literal.is("char_literal");
  if (!chr && !literal.is("string_literal")) return std::nullopt;
  const char quote = chr ? '\'' : '"';
  if (t.starts_with('b')) p.flavor = chr ? Flavor::byte_chr : Flavor::bytes, t.remove_prefix(1);
  else if (t.starts_with('c') && !chr) p.flavor = Flavor::c_str, t.remove_prefix(1);
  else if (chr) p.flavor = Flavor::chr;
  if (t.size() < 2 || t.front() != quote || t.back() != quote) return std::nullopt;
  p.body = t.substr(1, t.size() - 2);
  return p;
}

std::string crlf_to_lf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

}  // namespace

std::optional<std::string> string_value(const Node& literal) {
  const auto parts = split(literal);
  if (!parts || parts->flavor != Flavor::str) return std::nullopt;
  if (parts->raw) return crlf_to_lf(parts->body);
  Decoded d = decode(parts->body, Flavor::str);
  if (!d.bad_escape.empty()) return std::nullopt;
  return std::move(d.value);
}

std::string literal_failure(const Node& literal) {
  const auto parts = split(literal);
  if (!parts || parts->raw) return {};
  const Decoded d = decode(parts->body, parts->flavor);
  if (d.bad_escape.empty()) return {};
  const Point p = literal.start();
  return fmt::format("invalid escape `{}` at line {}, column {}", d.bad_escape, p.line, p.col);
}

}  // namespace jeq_rust::syntax
