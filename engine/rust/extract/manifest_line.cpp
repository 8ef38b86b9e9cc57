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

template <class State>
auto* step(State& s, char c) {
  for (auto& [byte, to] : s.next)
    if (byte == c) return &to;
  return static_cast<decltype(&s.next.front().second)>(nullptr);
}

}  // namespace

ManifestLines::ManifestLines(std::string_view text) {
  // The automaton grows by one character at a time (the usual online
  // construction), so it costs what the headers' length does.
  states_.emplace_back();
  std::uint32_t last = 0;
  std::size_t pos = 0;
  const auto extend = [&](char c) {
    const auto cur = static_cast<std::uint32_t>(states_.size());
    states_.push_back({states_[last].len + 1, -1, pos, {}});
    auto p = static_cast<std::int32_t>(last);
    for (; p != -1 && !step(states_[p], c); p = states_[p].link) states_[p].next.emplace_back(c, cur);
    if (p == -1) {
      states_[cur].link = 0;
    } else if (const std::uint32_t q = *step(states_[p], c); states_[p].len + 1 == states_[q].len) {
      states_[cur].link = static_cast<std::int32_t>(q);
    } else {
      const auto clone = static_cast<std::int32_t>(states_.size());
      State copy = states_[q];
      copy.len = states_[p].len + 1;
      states_.push_back(std::move(copy));
      for (; p != -1 && *step(states_[p], c) == q; p = states_[p].link)
        *step(states_[p], c) = static_cast<std::uint32_t>(clone);
      states_[q].link = states_[cur].link = clone;
    }
    last = cur;
    ++pos;
  };

  std::uint32_t number = 0;
  std::size_t i = 0;
  while (i <= text.size()) {
    auto j = text.find('\n', i);
    if (j == std::string_view::npos) j = text.size();
    std::string_view line = text.substr(i, j - i);
    if (line.ends_with('\r') && j < text.size()) line.remove_suffix(1);
    ++number;
    line = trim_start(line);
    if (line.starts_with('[')) {
      if (!headers_.empty()) extend('\n');  // no header holds one, so no text found spans two
      for (const char c : line) extend(c);
      headers_.emplace_back(pos, number);
    }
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

std::optional<std::uint32_t> ManifestLines::first_header(std::string_view name) const {
  if (headers_.empty() || name.find('\n') != std::string_view::npos) return std::nullopt;
  std::uint32_t state = 0;
  for (const char c : name) {
    const auto* to = step(states_[state], c);
    if (!to) return std::nullopt;
    state = *to;
  }
  if (name.empty()) return headers_.front().second;
  // The first place the name ends lies in the first header holding it.
  const auto header = std::ranges::upper_bound(headers_, states_[state].first_end, {},
                                               &std::pair<std::size_t, std::uint32_t>::first);
  return header->second;
}

std::optional<std::uint32_t> ManifestLines::find(std::string_view name) const {
  std::optional<std::uint32_t> line;
  if (const auto it = entries_.find(name); it != entries_.end()) line = it->second;
  const auto header = first_header(name);
  return header && (!line || *header < *line) ? header : line;
}

std::optional<std::uint32_t> manifest_line(std::string_view text, std::string_view name) {
  return ManifestLines(text).find(name);
}

}  // namespace jeq_rust::extract
