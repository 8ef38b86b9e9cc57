#pragma once
// Number texts shared by the standard, the ratchet and the report.
#include <optional>
#include <string>
#include <string_view>

namespace jeq_score::numbers {

// The shortest decimal that reads back as the same 64-bit number, never with
// an exponent and without a fraction when whole: 3, 0.35, 1000, 10000000000000000.
// Not-finite values read NaN, inf and -inf. Used in messages and ratchet texts.
std::string message_real(double value);

// The same number as JSON writes a real: a whole value keeps a fraction
// (30.0), very large or small ones take an exponent (1e16, 1e-7), and a value
// that is not finite is null.
std::string json_real(double value);

// Decimal floating-point text: optional sign, digits with an optional
// fraction (either side of the point may be empty, not both), optional
// exponent; also inf, infinity and nan in any letter case. No blanks allowed.
std::optional<double> parse_real(std::string_view text);

// Halves away from zero, the one rounding the engine uses.
double round_half_away(double value);
// round_half_away(value * 10^places) / 10^places.
double round_places(double value, int places);

}  // namespace jeq_score::numbers
