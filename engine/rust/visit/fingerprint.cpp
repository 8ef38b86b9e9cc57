/*
 * Reduces a block of code to a hash that ignores how it was laid out. The block's tokens are
 * joined by fixed spacing rules, whitespace inside them is squeezed too, and the resulting text is
 * digested. Blocks whose tokens match therefore share a fingerprint however they were indented or
 * wrapped.
 */
#include "rust/visit/fingerprint.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <string_view>

#include "jeq_schema/digest.hpp"
#include "rust/syntax/tokens.hpp"

namespace jeq_rust::visit {

namespace {

// Decodes one UTF-8 sequence at text[i]; malformed bytes read as themselves.
char32_t decode(std::string_view text, std::size_t& i) {
  const auto b = static_cast<unsigned char>(text[i]);
  // The lead byte sets the length; a stray continuation byte or a sequence cut off by the end
  // counts as one byte, so `i` always advances. E3 80 80 gives 0x3000, which is_space accepts.
  std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  if (b >= 0x80 && b < 0xC0) n = 1;
  if (i + n > text.size()) n = 1;
  char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  i += n;
  return c;
}

// Unicode White_Space, as Rust's char::is_whitespace.
bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Text appended with every run of whitespace made one space, none at either end.
class Squeezed {
 public:
  void append(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
      // Printable ASCII, most of any token, goes over in one run.
      std::size_t run = i;
      while (run < text.size() && text[run] > ' ' && static_cast<unsigned char>(text[run]) < 0x80) ++run;
      if (run > i) {
        put(text.substr(i, run - i));
        i = run;
        continue;
      }
      const std::size_t at = i;
      if (is_space(decode(text, i)))
        space();
      else
        put(text.substr(at, i - at));
    }
  }
  // Only noted here and written by the next put(), so trailing whitespace never reaches the output
  // and leading whitespace is dropped while it is empty.
  void space() { pending_ = !out_.empty(); }
  std::string take() && { return std::move(out_); }

 private:
  void put(std::string_view word) {
    if (pending_) out_ += ' ';
    pending_ = false;
    out_.append(word);
  }

  std::string out_;
  bool pending_ = false;
};

bool opens(std::string_view t) { return t == "(" || t == "["; }
bool closes(std::string_view t) { return t == ")" || t == "]"; }

}  // namespace

std::string normalised_body(const syntax::Node& block) {
  Squeezed printed;
  std::string_view previous;
  bool first = true;
  syntax::for_each_token(block, [&](const syntax::Node& tok) {
    const std::string_view t = tok.text();
    // No space after an opening or before a closing bracket, nor inside an empty `{}`: `f(a, b)`
    // becomes `f (a , b)`.
    if (!first && !opens(previous) && !closes(t) && !(previous == "{" && t == "}")) printed.space();
    printed.append(t);
    previous = t;
    first = false;
  });
  return std::move(printed).take();
}

std::optional<std::string> body_fingerprint(const syntax::Node& block) {
  const std::string text = normalised_body(block);
  // Measured on the normalised text, so extra indentation cannot lift a short body over the
  // minimum.
  if (text.size() < fingerprint_min_bytes) return std::nullopt;
  return fmt::format("{:x}", jeq_schema::digest(text));
}

}  // namespace jeq_rust::visit
