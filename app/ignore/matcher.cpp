/*
 * Turns ignore-file text into patterns and judges paths by them. add() cuts the text into lines,
 * add_line() parses a line into path segments or records an error, and match() splits the path and
 * tries the patterns from last to first. match_path() first makes the path relative to the root. A
 * pattern has to cover the whole path, so "target" gives none for "target/x"; a caller who wants
 * to skip ignored directories must ask about the directory itself.
 */
#include "app/ignore/matcher.hpp"

#include <jeq_host/files.hpp>

#include "app/os/files/io.hpp"
#include "app/ignore/glob.hpp"

namespace app_lib::ignore {
namespace {

// Empty parts are dropped, so "a//b" and "/a/b/" both give a and b. The views point into the
// caller's text, which must outlive them.
std::vector<std::string_view> split(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    if (j > i) parts.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

bool match_segments(const std::vector<std::string>& segs, std::size_t si,
                    const std::vector<std::string_view>& parts, std::size_t pi) {
  if (si == segs.size()) return pi == parts.size();
  if (segs[si] == "**") {
    if (si + 1 == segs.size()) return pi < parts.size();  // "dir/**" is what is inside dir
    for (std::size_t k = pi; k <= parts.size(); ++k) {
      if (match_segments(segs, si + 1, parts, k)) return true;
    }
    return false;
  }
  if (pi == parts.size()) return false;
  return glob_match(segs[si], parts[pi]) && match_segments(segs, si + 1, parts, pi + 1);
}

// Trailing spaces go unless escaped with a backslash.
std::string_view trim_trailing_spaces(std::string_view line) {
  while (!line.empty() && line.back() == ' ') {
    std::size_t slashes = 0;
    for (std::size_t k = line.size() - 1; k > 0 && line[k - 1] == '\\'; --k) ++slashes;
    // After an odd run the last backslash escapes the space; in an even run the backslashes pair
    // up and the space goes.
    if (slashes % 2 == 1) break;
    line.remove_suffix(1);
  }
  return line;
}

}  // namespace

Matcher::Matcher(std::filesystem::path root, std::string_view text) : root_(std::move(root)) { add(text); }

Matcher::Loaded Matcher::from_file(std::filesystem::path root, const std::filesystem::path& file) {
  Loaded loaded{Matcher(std::move(root), ""), std::nullopt};
  auto text = jeq_host::read_file(file.string(), jeq_host::Follow::links);
  if (!text) return loaded;  // missing or unreadable: no rules, nothing to say
  loaded.matcher.add(*text);
  if (!loaded.matcher.errors_.empty()) {
    std::string joined;
    for (const auto& e : loaded.matcher.errors_) joined += (joined.empty() ? "" : "; ") + e;
    loaded.error = joined;
  }
  return loaded;
}

void Matcher::add(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = text.find('\n', i);
    if (j == std::string_view::npos) j = text.size();
    add_line(text.substr(i, j - i));
    i = j + 1;
  }
}

void Matcher::add_line(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // Tested on the raw line: in "\#hash" the backslash hides the "#" here, stays in the segment,
  // and is taken off by glob_match.
  if (line.empty() || line.front() == '#') return;
  line = trim_trailing_spaces(line);
  Pattern p;
  if (!line.empty() && line.front() == '!') {
    p.negated = true;
    line.remove_prefix(1);
  }
  if (!line.empty() && line.back() == '/') {
    p.dir_only = true;
    line.remove_suffix(1);
  }
  if (line.empty()) return;
  // This must follow the removal of the trailing slash: "build/" then holds no slash and matches
  // at any depth, while "a/b" and "/target" are tied to the root.
  bool anchored = line.find('/') != std::string_view::npos;
  if (anchored && line.front() == '/') line.remove_prefix(1);
  if (!anchored) p.segments.emplace_back("**");
  for (auto part : split(line)) {
    // One bad part drops the whole line, as p is stored only after the loop.
    if (!glob_valid(part)) {
      errors_.push_back("invalid pattern '" + std::string(line) + "': unclosed character class");
      return;
    }
    p.segments.emplace_back(part);
  }
  if (p.segments.empty()) return;
  patterns_.push_back(std::move(p));
}

Verdict Matcher::match(std::string_view relative, bool is_dir) const {
  if (patterns_.empty()) return Verdict::none;
  auto parts = split(relative);
  if (parts.empty()) return Verdict::none;
  // Going backwards, the first hit is the last matching line, so "!keep.log" after "*.log" wins
  // for keep.log.
  for (auto it = patterns_.rbegin(); it != patterns_.rend(); ++it) {
    if (it->dir_only && !is_dir) continue;
    if (match_segments(it->segments, 0, parts, 0)) return it->negated ? Verdict::whitelist : Verdict::ignore;
  }
  return Verdict::none;
}

Verdict Matcher::match_path(const std::filesystem::path& path, bool is_dir) const {
  if (patterns_.empty()) return Verdict::none;
  auto rel = relative_to(root_, path);
  if (!rel) return Verdict::none;
  return match(*rel, is_dir);
}

std::optional<std::string> relative_to(const std::filesystem::path& root, const std::filesystem::path& path) {
  auto r = root.begin();
  auto p = path.begin();
  for (; r != root.end(); ++r) {
    if (r->empty()) continue;  // a trailing separator
    while (p != path.end() && p->empty()) ++p;
    // Whole components are compared, so /r/ab is not below /r/a. A path equal to root leaves an
    // empty string, for which match() gives none.
    if (p == path.end() || *p != *r) return std::nullopt;
    ++p;
  }
  std::string out;
  for (; p != path.end(); ++p) {
    if (p->empty()) continue;
    if (!out.empty()) out.push_back('/');
    out += p->string();
  }
  return out;
}

}  // namespace app_lib::ignore
