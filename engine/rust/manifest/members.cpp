/*
 * Expands a workspace member pattern into directories of a snapshot. glob_members splits the
 * pattern once, then splits the directory of each manifest path and hands both lists to
 * match_components, which pairs them up and deals with `**`. Single components go through
 * glob_match to match_from, which knows `*`, `?` and sets. The component lists are views into the
 * pattern and the snapshot paths, so those texts must outlive them.
 */
#include "rust/manifest/members.hpp"

namespace jeq_rust::manifest {

namespace {

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  // After the last part i becomes size + 1, which ends the loop. "a//./b" yields a and b.
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    const auto part = path.substr(i, j - i);
    if (!part.empty() && part != ".") out.push_back(part);
    i = j + 1;
  }
  return out;
}

// Length of the UTF-8 sequence starting with this byte (1 for stray bytes).
std::size_t char_len(unsigned char c) {
  if (c >= 0xF0) return 4;
  if (c >= 0xE0) return 3;
  if (c >= 0xC0) return 2;
  return 1;
}

// Matches a `[...]` set at pattern[p] against the byte c; on success p moves past ']'.
// A set without its closing ']' is an ordinary '['.
bool match_set(std::string_view pattern, std::size_t& p, unsigned char c, bool& ok) {
  std::size_t i = p + 1;
  bool negate = false;
  if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
    negate = true;
    ++i;
  }
  bool hit = false;
  bool first = true;
  // A ']' right after the opening is a member of the set, so `[]a]` holds ']' and 'a'.
  while (i < pattern.size() && (first || pattern[i] != ']')) {
    first = false;
    const auto lo = static_cast<unsigned char>(pattern[i]);
    // A '-' makes a range only with a bound on both sides: `[a-c]` takes a to c, while in `[a-]`
    // the '-' is an ordinary member.
    if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
      const auto hi = static_cast<unsigned char>(pattern[i + 2]);
      if (c >= lo && c <= hi) hit = true;
      i += 3;
    } else {
      if (c == lo) hit = true;
      ++i;
    }
  }
  if (i >= pattern.size()) return false;  // no closing ']'
  p = i + 1;
  ok = hit != negate;
  return true;
}

bool match_from(std::string_view pat, std::size_t p, std::string_view name, std::size_t n) {
  // Iterative with one backtrack point for the last '*', as usual for globs.
  std::size_t star_p = std::string_view::npos, star_n = 0;
  while (n < name.size() || p < pat.size()) {
    if (p < pat.size()) {
      const char c = pat[p];
      if (c == '*') {
        star_p = p++;
        star_n = n;
        continue;
      }
      if (n < name.size()) {
        if (c == '?') {
          ++p;
          // '?' takes a whole UTF-8 character, while a set tests and consumes a single byte.
          n += char_len(static_cast<unsigned char>(name[n]));
          continue;
        }
        if (c == '[') {
          std::size_t q = p;
          bool ok = false;
          if (match_set(pat, q, static_cast<unsigned char>(name[n]), ok)) {
            if (ok) {
              p = q;
              ++n;
              continue;
            }
          } else if (name[n] == '[') {
            ++p;
            ++n;
            continue;
          }
        } else if (c == name[n]) {
          ++p;
          ++n;
          continue;
        }
      }
    }
    if (star_p == std::string_view::npos || star_n >= name.size()) return false;
    // Let the last '*' swallow one more byte and retry what follows it. `*ab` against "aab" first
    // fails at the second 'a', then restarts with the star holding one 'a' and matches "ab".
    p = star_p + 1;
    n = ++star_n;
  }
  return true;
}

bool match_components(const std::vector<std::string_view>& pat, std::size_t i,
                      const std::vector<std::string_view>& dir, std::size_t j) {
  if (i == pat.size()) return j == dir.size();
  if (pat[i] == "**") {
    for (std::size_t k = j; k <= dir.size(); ++k)
      if (match_components(pat, i + 1, dir, k)) return true;
    return false;
  }
  return j < dir.size() && glob_match(pat[i], dir[j]) && match_components(pat, i + 1, dir, j + 1);
}

}  // namespace

bool is_glob(std::string_view pattern) { return pattern.find_first_of("*?[") != std::string_view::npos; }

bool glob_match(std::string_view pattern, std::string_view name) { return match_from(pattern, 0, name, 0); }

std::vector<std::string> glob_members(const jeq_vfs::Vfs& snapshot, std::string_view pattern) {
  std::vector<std::string_view> pat;
  for (const auto part : components(pattern))
    if (part != "**" || pat.empty() || pat.back() != "**") pat.push_back(part);  // "**/**" is "**"
  std::vector<std::string> out;
  constexpr std::string_view manifest = "/Cargo.toml";
  for (std::string_view path : snapshot.under("")) {
    // The '/' in the suffix means the snapshot root's own "Cargo.toml" never counts as a member
    // here.
    if (!path.ends_with(manifest) || path.size() <= manifest.size()) continue;
    const auto dir = path.substr(0, path.size() - manifest.size());
    if (match_components(pat, 0, components(dir), 0)) out.emplace_back(dir);
  }
  return out;
}

}  // namespace jeq_rust::manifest
