/*
 * Compares a glob with a text by moving one index through each, and on a mismatch goes back to the
 * latest star instead of recursing. class_match handles a bracket class for both public functions,
 * so validation and matching agree on where a class ends. Neither treats "/" specially, so callers
 * must split paths first.
 */
#include "app/ignore/glob.hpp"

namespace app_lib::ignore {
namespace {

// Matches a class starting at glob[i] == '['; sets `end` past its ']'.
// Returns false for an unclosed class (end = npos).
bool class_match(std::string_view glob, std::size_t i, char c, std::size_t& end, bool& matched) {
  std::size_t k = i + 1;
  bool negate = false;
  if (k < glob.size() && (glob[k] == '!' || glob[k] == '^')) {
    negate = true;
    ++k;
  }
  bool first = true;
  matched = false;
  // A "]" in first place is a member, not the end: "[]]" matches "]".
  while (k < glob.size() && (first || glob[k] != ']')) {
    first = false;
    char lo = glob[k];
    if (lo == '\\' && k + 1 < glob.size()) lo = glob[++k];
    ++k;
    char hi = lo;
    // A "-" just before the closing bracket is a plain member, so "[a-]" matches "a" and "-".
    if (k + 1 < glob.size() && glob[k] == '-' && glob[k + 1] != ']') {
      hi = glob[k + 1];
      k += 2;
      if (hi == '\\' && k < glob.size()) hi = glob[k++];
    }
    auto u = static_cast<unsigned char>(c);
    if (static_cast<unsigned char>(lo) <= u && u <= static_cast<unsigned char>(hi)) matched = true;
  }
  if (k >= glob.size()) {
    end = std::string_view::npos;
    return false;
  }
  end = k + 1;
  if (negate) matched = !matched;
  return true;
}

}  // namespace

bool glob_valid(std::string_view glob) {
  for (std::size_t i = 0; i < glob.size(); ++i) {
    if (glob[i] == '\\') {
      ++i;
    } else if (glob[i] == '[') {
      std::size_t end = 0;
      bool matched = false;
      if (!class_match(glob, i, 'a', end, matched)) return false;
      // The loop's own step then lands on the character after the class.
      i = end - 1;
    }
  }
  return true;
}

bool glob_match(std::string_view glob, std::string_view text) {
  std::size_t g = 0, t = 0;
  std::size_t star_g = std::string_view::npos, star_t = 0;
  while (t < text.size()) {
    if (g < glob.size()) {
      char p = glob[g];
      if (p == '*') {
        while (g < glob.size() && glob[g] == '*') ++g;
        star_g = g;
        star_t = t;
        continue;
      }
      if (p == '?') {
        ++g;
        ++t;
        continue;
      }
      if (p == '[') {
        std::size_t end = 0;
        bool matched = false;
        if (class_match(glob, g, text[t], end, matched)) {
          if (matched) {
            g = end;
            ++t;
            continue;
          }
        } else if (text[t] == '[') {  // an unclosed "[" stands for itself
          ++g;
          ++t;
          continue;
        }
      } else {
        // Moving g needs no undoing on a mismatch, since the code below either resets it or
        // returns.
        if (p == '\\' && g + 1 < glob.size()) p = glob[++g];
        if (p == text[t]) {
          ++g;
          ++t;
          continue;
        }
      }
    }
    // Let the latest star take one more character and try again: for "*.rs" on "a.b.rs" star_t
    // goes 0, 1, 2, 3, and from 3 the rest fits. Without a star there is nothing to retry.
    if (star_g == std::string_view::npos) return false;
    g = star_g;
    t = ++star_t;
  }
  while (g < glob.size() && glob[g] == '*') ++g;
  return g == glob.size();
}

}  // namespace app_lib::ignore
