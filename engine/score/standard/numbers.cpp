/*
 * Converts doubles to text and back, and rounds them. Both writers start from std::to_chars, whose
 * shortest round-trip digits keep the value exact: message_real uses its fixed form as it is,
 * while json_real takes the scientific form and places the decimal point itself. parse_real checks
 * the syntax by hand before strtod converts, so it accepts less than strtod would. The functions
 * share no state.
 */
#include "jeq_score/numbers.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace jeq_score::numbers {
namespace {

std::string not_finite(double value) {
  if (std::isnan(value)) return "NaN";
  return value < 0 ? "-inf" : "inf";
}

// word must be in lower case, since only text is folded; the folding covers ASCII letters and
// ignores the locale.
bool equals_ignoring_case(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string message_real(double value) {
  if (!std::isfinite(value)) return not_finite(value);
  // Fixed notation without a precision is the shortest round-trip form.
  char buffer[400];
  // The longest fixed forms belong to the tiniest values: -5e-324 takes 327 characters, which fits
  // the buffer.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, result.ptr);
}

std::string json_real(double value) {
  if (!std::isfinite(value)) return "null";
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view text(buffer, std::size_t(result.ptr - buffer));
  // text is [-]d[.ddd]e(+|-)xx: split it into its digits and exponent.
  std::string out;
  std::size_t at = 0;
  if (text[0] == '-') {
    out += '-';
    at = 1;
  }
  const auto e = text.find('e');
  std::string digits;
  for (std::size_t i = at; i < e; ++i)
    if (text[i] != '.') digits += text[i];
  const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  const int length = int(digits.size());
  const int point = exponent + 1;  // digits before the decimal point
  // 30 arrives as 3e+01, so digits is "3", point is 2 and one zero is added: 30.0. At the upper
  // edge 1e15 has point 16 and prints in full, while 1e16 has point 17 and takes an exponent.
  if (point > 0 && point <= 16) {
    if (length <= point) {
      out += digits;
      out.append(std::size_t(point - length), '0');
      out += ".0";
    } else {
      out += digits.substr(0, std::size_t(point));
      out += '.';
      out += digits.substr(std::size_t(point));
    }
  } else if (point <= 0 && point > -5) {
    // 0.0001 has point -3, so three zeros go before its digit. 1e-5 is the last power of ten
    // written this way; 1e-6 has point -5 and falls through.
    out += "0.";
    out.append(std::size_t(-point), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    // Printing the parsed number drops the plus sign and the padding zero: e+16 becomes e16 and
    // e-07 becomes e-7.
    out += std::to_string(exponent);
  }
  return out;
}

std::optional<double> parse_real(std::string_view text) {
  std::string_view body = text;
  // One sign at most is removed, so "--1" still has one in front and fails the digit scan.
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
  const bool negative = !text.empty() && text[0] == '-';
  if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity"))
    return negative ? -INFINITY : INFINITY;
  if (equals_ignoring_case(body, "nan")) return negative ? -NAN : NAN;

  std::size_t i = 0;
  std::size_t whole = 0, fraction = 0;
  while (i < body.size() && is_digit(body[i])) ++i, ++whole;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && is_digit(body[i])) ++i, ++fraction;
  }
  if (whole + fraction == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < body.size() && is_digit(body[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return std::nullopt;
  }
  // Leftover characters refuse the whole text, such as the blank in "3 " or the x in "0x10".
  if (i != body.size()) return std::nullopt;
  // The syntax is checked, so strtod (C locale, correctly rounded; overflow
  // gives infinity and underflow zero) reads exactly this text.
  const std::string copy(text);
  return std::strtod(copy.c_str(), nullptr);
}

double round_half_away(double value) { return std::round(value); }

double round_places(double value, int places) {
  const double scale = std::pow(10.0, places);
  // 12.34567 to 3 places: 12345.67 rounds to 12346, which divides back to 12.346.
  return std::round(value * scale) / scale;
}

}  // namespace jeq_score::numbers
