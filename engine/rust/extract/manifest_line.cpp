#include "rust/extract/manifest_line.hpp"

#include <algorithm>

namespace jeq_rust::extract {

namespace {

// Length of the Unicode whitespace character at the start of s, or 0.
std::size_t space_len(std::string_view s) {
  if (s.empty()) return 0;
  const auto c = static_cast<unsigned char>(s[0]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  auto starts = [s](std::string_view seq) { return s.starts_with(seq) ? seq.size() : 0; };
  // U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000
  if (auto n = starts("\xC2\x85") + starts("\xC2\xA0") + starts("\xE1\x9A\x80")) return n;
  if (s.size() >= 3 && c == 0xE2 && static_cast<unsigned char>(s[1]) == 0x80) {
    const auto d = static_cast<unsigned char>(s[2]);
    if ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) return 3;
  }
  if (auto n = starts("\xE2\x81\x9F") + starts("\xE3\x80\x80")) return n;
  return 0;
}

std::string_view trim_start(std::string_view s) {
  while (const auto n = space_len(s)) s.remove_prefix(n);
  return s;
}

}  // namespace

ManifestLines::ManifestLines(std::string_view text) {
  std::uint32_t number = 0;
  std::size_t i = 0;
  while (i <= text.size()) {
    auto j = text.find('\n', i);
    if (j == std::string_view::npos) j = text.size();
    std::string_view line = text.substr(i, j - i);
    if (line.ends_with('\r') && j < text.size()) line.remove_suffix(1);
    ++number;
    line = trim_start(line);
    if (line.starts_with('[')) headers_.emplace_back(line, number);
    // Every name this line declares: each text before a '=' or '.', with or
    // without the white space between.
    std::size_t run = 0;  // where the white space before position k begins
    for (std::size_t k = 0; k < line.size();) {
      if (line[k] == '=' || line[k] == '.') {
        for (std::size_t cut = run; cut <= k; cut += std::max<std::size_t>(space_len(line.substr(cut)), 1)) {
          entries_.emplace(line.substr(0, cut), number);
          if (cut == k) break;
        }
      }
      const std::size_t space = space_len(line.substr(k));
      if (space == 0) run = k + 1;
      k += space ? space : 1;
    }
    if (j == text.size()) break;
    i = j + 1;
  }
}

std::optional<std::uint32_t> ManifestLines::find(std::string_view name) const {
  std::optional<std::uint32_t> line;
  if (const auto it = entries_.find(name); it != entries_.end()) line = it->second;
  for (const auto& [header, number] : headers_) {
    if (line && number >= *line) break;
    if (header.find(name) != std::string_view::npos) return number;
  }
  return line;
}

std::optional<std::uint32_t> manifest_line(std::string_view text, std::string_view name) {
  return ManifestLines(text).find(name);
}

}  // namespace jeq_rust::extract
