#include "files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace jeq_score::files {
namespace {

std::string last_error() { return std::strerror(errno); }

// jeq.json → jeq.writing, the sibling a write goes through.
std::string writing_sibling(const std::string& path) {
  const auto slash = path.rfind('/');
  const auto name_start = slash == std::string::npos ? 0 : slash + 1;
  const auto dot = path.rfind('.');
  if (dot == std::string::npos || dot <= name_start) return path + ".writing";
  return path.substr(0, dot) + ".writing";
}

}  // namespace

bool is_regular_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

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
    if (i + extra >= text.size()) return false;
    unsigned cp = c & (0x3F >> extra);
    for (std::size_t k = 1; k <= extra; ++k) {
      if ((byte(i + k) & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

std::expected<std::string, std::string> read_text(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return std::unexpected(last_error());
  std::string text;
  char buffer[65536];
  for (;;) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, file);
    text.append(buffer, n);
    if (n < sizeof buffer) break;
  }
  const bool failed = std::ferror(file);
  const std::string error = failed ? last_error() : std::string();
  std::fclose(file);
  if (failed) return std::unexpected(error);
  if (!is_utf8(text)) return std::unexpected("stream did not contain valid UTF-8");
  return text;
}

std::expected<void, std::string> replace(const std::string& path, std::string_view bytes) {
  // A repository can plant links at either name: the temporary is created
  // afresh without following one, and the rename replaces a link at path
  // rather than writing through it.
  const std::string temporary = writing_sibling(path);
  if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) return std::unexpected(last_error());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(last_error());
  std::string error;
  for (std::string_view rest = bytes; error.empty() && !rest.empty();) {
    const auto n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) error = last_error();
    else rest.remove_prefix(std::size_t(n));
  }
  if (::close(fd) != 0 && error.empty()) error = last_error();
  if (error.empty() && std::rename(temporary.c_str(), path.c_str()) != 0) error = last_error();
  if (!error.empty()) {
    ::unlink(temporary.c_str());
    return std::unexpected(error);
  }
  return {};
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
