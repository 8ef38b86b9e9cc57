/*
 * Builds JSON by appending to one string, and admits outside text only after a depth check and a
 * syntax check. Each member starts in `key`, which places comma and colon; strings are escaped by
 * the library, byte arrays copied from a digit table. The text is complete only once `done` has
 * added the closing brace.
 */
#include "json_text.hpp"

#include <array>
#include <cstring>
#include <utility>
#include <nlohmann/json.hpp>

#include "jeq_schema/text.hpp"

namespace app_lib::text {
namespace {

// Each byte's digits and a comma, padded to four so one copy writes any.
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

void quoted(std::string& out, std::string_view text) {
  // The replace handler matters: by default dump throws on invalid UTF-8.
  out += nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::optional<JsonText> JsonText::checked(std::string text) {
  // The page's script parses it again, recursively.
  if (jeq_schema::json_too_deep(text) || !nlohmann::json::accept(text)) return std::nullopt;
  return JsonText(std::move(text));
}

void JsonText::Object::key(std::string_view key) {
  // A fresh object holds just "{", so any greater length means a member came before.
  if (out_.size() > 1) out_ += ',';
  quoted(out_, key);
  out_ += ':';
}

JsonText::Object& JsonText::Object::text(std::string_view key, std::string_view value) {
  this->key(key);
  quoted(out_, value);
  return *this;
}

JsonText::Object& JsonText::Object::bytes(std::string_view key, std::span<const std::uint8_t> value) {
  this->key(key);
  const std::size_t start = out_.size();
  // Room for the worst case: two brackets and four characters a byte. Every copy writes four, but
  // `at` moves on by the real length, so for 7 the padding after "7," is overwritten next or cut
  // off by the last resize.
  out_.resize(start + 1 + value.size() * 4 + 1);
  char* at = out_.data() + start;
  *at++ = '[';
  for (std::uint8_t b : value) {
    const Number& n = kNumbers[b];
    std::memcpy(at, n.text, 4);
    at += n.length;
  }
  if (!value.empty()) --at;  // the last comma
  *at++ = ']';
  out_.resize(static_cast<std::size_t>(at - out_.data()));
  return *this;
}

JsonText JsonText::Object::done() {
  out_ += '}';
  // A moved-from string has no specified content, so the brace is set anew below; `key` relies on
  // it.
  std::string text = std::move(out_);
  // Not exchange(out_, "{"): g++ 12 then warns falsely of overlapping copies.
  out_.assign(1, '{');
  return JsonText(std::move(text));
}

}  // namespace app_lib::text
