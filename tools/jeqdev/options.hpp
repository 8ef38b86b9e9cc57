#pragma once
// Table-driven options of the jeqdev subcommands: "--name" flags and
// "--name VALUE" options before the positional arguments.
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace jeqdev {

using Applied = std::expected<void, std::string>;

template <typename T>
struct Option {
  std::string_view name;
  std::string_view value;  // the value's name in the usage; empty for a flag
  Applied (*apply)(T& into, std::string_view value);
};

// Applies the leading options in order (a repeated one: the last counts) and
// answers where the positional arguments begin, or what is wrong.
template <typename T, std::size_t N>
[[nodiscard]] std::expected<std::size_t, std::string> parse_options(std::span<const std::string_view> args,
                                                      const Option<T> (&table)[N], T& into) {
  std::size_t i = 0;
  for (; i < args.size() && args[i].starts_with("--"); ++i) {
    const Option<T>* option = nullptr;
    for (const auto& o : table)
      if (o.name == args[i]) option = &o;
    if (option == nullptr) return std::unexpected("unknown option " + std::string(args[i]));
    std::string_view value;
    if (!option->value.empty()) {
      if (++i == args.size()) return std::unexpected(std::string(option->name) + " needs a value");
      value = args[i];
    }
    if (auto applied = option->apply(into, value); !applied) return std::unexpected(applied.error());
  }
  return i;
}

// "[--a] [--b VALUE] ..." for the usage line.
template <typename T, std::size_t N>
std::string option_usage(const Option<T> (&table)[N]) {
  std::string text;
  for (const auto& o : table)
    text += " [" + std::string(o.name) + (o.value.empty() ? "" : " ") + std::string(o.value) + "]";
  return text;
}

// A TCP port, 0 to 65535, in plain decimal digits, into the option's field.
template <typename T, std::uint16_t T::*field>
[[nodiscard]] Applied port_into(T& into, std::string_view value);

// A TCP port, 0 to 65535, in plain decimal digits.
[[nodiscard]] inline std::expected<std::uint16_t, std::string> port_number(std::string_view text) {
  const std::string digits(text);
  char* end = nullptr;
  unsigned long n = 0;
  if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos)
    n = std::strtoul(digits.c_str(), &end, 10);
  if (end == nullptr || *end != '\0' || n > 65535) return std::unexpected("--port expects 0 to 65535, got " + digits);
  return static_cast<std::uint16_t>(n);
}

template <typename T, std::uint16_t T::*field>
Applied port_into(T& into, std::string_view value) {
  auto port = port_number(value);
  if (!port) return std::unexpected(port.error());
  into.*field = *port;
  return {};
}

}  // namespace jeqdev
