// The output channel's messages, written by hand: a terminal can produce
// hundreds of megabytes a second, and each byte becomes a number.
#include <array>
#include <cstring>
#include <nlohmann/json.hpp>

#include "term.hpp"

namespace app_lib::term {
namespace {

struct Number {
  char text[4];
  std::uint8_t length;
};

constexpr std::array<Number, 256> numbers() {
  std::array<Number, 256> out{};
  for (int i = 0; i < 256; ++i) {
    Number& n = out[static_cast<std::size_t>(i)];
    if (i >= 100) n.text[n.length++] = static_cast<char>('0' + i / 100);
    if (i >= 10) n.text[n.length++] = static_cast<char>('0' + i / 10 % 10);
    n.text[n.length++] = static_cast<char>('0' + i % 10);
    n.text[n.length++] = ',';
  }
  return out;
}

constexpr auto kNumbers = numbers();

}  // namespace

std::string message(const Output& output) {
  switch (output.kind) {
    case Output::Kind::data: {
      constexpr std::string_view head = R"({"kind":"data","value":[)";
      std::string out;
      out.resize(head.size() + output.bytes.size() * 4 + 2);
      char* at = out.data();
      at = std::copy(head.begin(), head.end(), at);
      for (std::uint8_t b : output.bytes) {
        const Number& n = kNumbers[b];
        std::memcpy(at, n.text, 4);  // the table pads every entry to 4 bytes
        at += n.length;
      }
      if (!output.bytes.empty()) --at;  // the last comma
      *at++ = ']';
      *at++ = '}';
      out.resize(static_cast<std::size_t>(at - out.data()));
      return out;
    }
    case Output::Kind::error:
      return R"({"kind":"error","value":)" +
             nlohmann::json(output.text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "}";
    case Output::Kind::end:
      return R"({"kind":"end"})";
  }
  return {};
}

}  // namespace app_lib::term
