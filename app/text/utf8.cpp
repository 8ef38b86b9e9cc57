#include "app/text/utf8.hpp"

#include "jeq_vfs/utf8.hpp"

namespace app_lib::text {

// The engine's decoder: the same maximal ill-formed subsequences, one U+FFFD each.
std::string utf8_lossy(std::string_view bytes) { return jeq_vfs::utf8::lossy(bytes); }

bool is_utf8(std::string_view bytes) { return jeq_vfs::utf8::valid(bytes); }

std::string_view trim(std::string_view text) {
  constexpr std::string_view ws = " \t\n\r\f\v";
  std::size_t b = text.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return text.substr(b, text.find_last_not_of(ws) - b + 1);
}

}  // namespace app_lib::text
