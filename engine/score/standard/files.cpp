/*
 * Judges text in memory: whether bytes form valid UTF-8, and what a path's parent is, going by its
 * characters without asking the file system. Only read_text reaches a file, through the host, and
 * it passes on the contents only if is_utf8 accepts them.
 */
#include "files.hpp"

#include <vector>

#include "jeq_host/files.hpp"

namespace jeq_score::files {

bool is_utf8(std::string_view text) {
  std::size_t i = 0;
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  while (i < text.size()) {
    const unsigned c = byte(i);
    std::size_t extra;
    unsigned min;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, min = 0x10000;
    } else {
      return false;
    }
    // The last byte needed is at i + extra, so a sequence cut short fails before byte() can read
    // past the end.
    if (i + extra >= text.size()) return false;
    unsigned cp = c & (0x3F >> extra);
    for (std::size_t k = 1; k <= extra; ++k) {
      if ((byte(i + k) & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // min rejects overlong forms: C0 AF decodes to 0x2F, below the 0x80 a two-byte sequence must
    // reach.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

std::expected<std::string, std::string> read_text(const std::string& path) {
  auto text = jeq_host::read_file(path, jeq_host::Follow::links);
  if (text && !is_utf8(*text)) return std::unexpected(path + ": stream did not contain valid UTF-8");
  return text;
}

std::optional<std::string> parent(const std::string& path) {
  const bool rooted = !path.empty() && path[0] == '/';
  std::vector<std::string_view> parts;
  std::string_view rest(path);
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const auto part = rest.substr(0, slash);
    // "." counts only at the front of a relative path, as it does in "./a".
    if (!part.empty() && (part != "." || (parts.empty() && !rooted && rest.data() == path.data())))
      parts.push_back(part);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  // "/" and "" have no parts and thus no parent, while "a" has one, whose removal leaves "", the
  // current directory.
  if (parts.empty()) return std::nullopt;
  parts.pop_back();
  std::string out = rooted ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  return out;
}

std::string join(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  if (dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

}  // namespace jeq_score::files
