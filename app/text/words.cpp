/*
 * Finds Unicode white space in UTF-8 text by decoding one character at a time. Splitting and
 * trimming both step through the text by the length the decoder reports, and return views into the
 * caller's text, which must outlive them.
 */
#include "words.hpp"

#include <cstdint>

namespace app_lib::text {
namespace {

bool is_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
         c == 0x3000;
}

// The code point at the front and its length; invalid bytes read as one
// byte that is no white space.
std::uint32_t decode(std::string_view s, std::size_t& length) {
  // Reads the first byte unasked, so the text must not be empty; both loops below call only while
  // bytes remain.
  const auto b = static_cast<unsigned char>(s[0]);
  // Stays 1 until the whole sequence has been checked, so a bad lead byte skips just itself and
  // the loops always advance.
  length = 1;
  if (b < 0x80) return b;
  std::size_t n = b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : b >= 0xc0 ? 2 : 0;
  if (n == 0 || s.size() < n) return 0xfffd;
  // Keeps the lead byte's payload bits. For e2 80 83, n is 3 and the mask 0x0f, leaving 2; the two
  // following bytes make it 0x80, then 0x2003.
  std::uint32_t c = b & (0x7f >> n);
  for (std::size_t i = 1; i < n; ++i) {
    const auto t = static_cast<unsigned char>(s[i]);
    if ((t & 0xc0) != 0x80) return 0xfffd;
    c = (c << 6) | (t & 0x3f);
  }
  length = n;
  return c;
}

}  // namespace

bool white_space_at(std::string_view text, std::size_t& length) { return is_space(decode(text, length)); }

std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0, start = std::string_view::npos;
  while (i < text.size()) {
    std::size_t n = 1;
    const bool space = white_space_at(text.substr(i), n);
    if (space && start != std::string_view::npos) {
      out.push_back(text.substr(start, i - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = i;
    }
    i += n;
  }
  // A word that runs to the end has no white space after it to close it.
  if (start != std::string_view::npos) out.push_back(text.substr(start));
  return out;
}

std::string_view trim_unicode(std::string_view text) {
  std::size_t first = std::string_view::npos, last = 0, i = 0;
  while (i < text.size()) {
    std::size_t n = 1;
    if (!white_space_at(text.substr(i), n)) {
      if (first == std::string_view::npos) first = i;
      // The end of the latest character that is no white space, so inner blanks stay and trailing
      // ones fall away.
      last = i + n;
    }
    i += n;
  }
  if (first == std::string_view::npos) return text.substr(0, 0);
  return text.substr(first, last - first);
}

}  // namespace app_lib::text
