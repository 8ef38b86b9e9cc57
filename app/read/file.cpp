/*
 * Reads one file under a root folder for display and refuses whatever leads outside it. The path
 * is checked three times: as text, component by component; after realpath has resolved its links;
 * and once more on the open descriptor, which all later steps use. Files over the size limit or
 * with a zero byte near the start come back without text but with their size, rather than as
 * errors.
 */
#include "app/read/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <jeq_host/files.hpp>

#include "app/os/files/io.hpp"
#include "app/text/utf8.hpp"

namespace app_lib::read {
namespace {

namespace fs = std::filesystem;

std::unexpected<std::string> sys_error(const std::string& what, int err) {
  return std::unexpected(what + ": " + std::strerror(err));
}

// Fails for a path that does not exist, so a missing file is reported from here; err is set only
// on failure.
std::optional<std::string> canonical(const std::string& path, int& err) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    err = errno;
    return std::nullopt;
  }
  std::string out = resolved;
  std::free(resolved);
  return out;
}

// Component-wise: "/r/ab" is not inside "/r/a".
bool inside(std::string_view root, std::string_view path) {
  // For "/" the test below would look for the slash at index 1, where "/etc" has an 'e'.
  if (root == "/") return path.starts_with("/");
  // A path that starts with root but differs from it is longer, so the index is in range.
  return path == root || (path.starts_with(root) && path[root.size()] == '/');
}

// Where an open descriptor really points.
std::optional<std::string> opened_path(int fd) {
  char buf[PATH_MAX + 1];
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = ::readlink(link.c_str(), buf, PATH_MAX);
  if (n < 0) return std::nullopt;
  // readlink adds no terminating zero, so the length comes from its result.
  return std::string(buf, static_cast<std::size_t>(n));
}

std::uint64_t count_lines(std::string_view text) {
  std::uint64_t lines = 0;
  for (char c : text) lines += c == '\n' ? 1 : 0;
  // A last line without a newline counts as well: "a\nb" and "a\nb\n" both give 2.
  if (!text.empty() && text.back() != '\n') ++lines;
  return lines;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

nlohmann::ordered_json to_json(const File& f) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["path"] = f.path;
  out["text"] = f.text ? nlohmann::ordered_json(*f.text) : nlohmann::ordered_json(nullptr);
  out["bytes"] = f.bytes;
  out["binary"] = f.binary;
  out["too_big"] = f.too_big;
  out["lines"] = f.lines;
  return out;
}

std::expected<File, std::string> file(const std::string& root, const std::string& path) {
  if (path.starts_with("/")) return std::unexpected(path + " is not inside this repository");
  bool first = true;
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string_view part = std::string_view(path).substr(i, j - i);
    i = j + 1;
    if (part.empty()) continue;
    // A "." is refused only as the first component: "./a" fails, "src/./a" passes. Any ".." fails,
    // even one that would stay inside.
    if (part == ".." || (part == "." && first)) return std::unexpected(path + " is not a path inside this repository");
    first = false;
  }

  std::string joined = (fs::path(root) / path).string();
  int err = 0;
  auto real = canonical(joined, err);
  if (!real) return sys_error(joined, err);
  auto real_root = canonical(root, err);
  if (!real_root) return sys_error(root, err);
  if (!inside(*real_root, *real)) return std::unexpected(path + " resolves outside this repository");

  // Opened once, without following a final link, and checked after opening:
  // a path swapped for a link after the check above cannot lead outside.
  Fd fd(::open(real->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return sys_error(path, errno);
  auto where = opened_path(fd.get());
  if (!where || !inside(*real_root, *where)) return std::unexpected(path + " resolves outside this repository");
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return sys_error(path, errno);
  // O_NONBLOCK above lets a FIFO without a writer open at once, so it is turned away here instead
  // of hanging the call.
  if (!S_ISREG(st.st_mode)) return std::unexpected(path + " is not a file");

  File out;
  out.path = path;
  out.bytes = static_cast<std::uint64_t>(st.st_size);
  if (out.bytes > kMaxBytes) {
    out.too_big = true;
    return out;
  }
  auto read = jeq_host::read_open(fd.get(), path, kMaxBytes);
  if (!read) return std::unexpected(std::move(read).error());
  const std::string& bytes = *read;
  // A zero at index 7999 marks the file as binary, one at 8000 does not.
  std::string_view probe = std::string_view(bytes).substr(0, kBinaryProbe);
  if (probe.find('\0') != std::string_view::npos) {
    out.binary = true;
    return out;
  }
  out.text = text::utf8_lossy(bytes);
  out.lines = count_lines(*out.text);
  return out;
}

}  // namespace app_lib::read
