/*
 * Reads directories through an open descriptor rather than by path. One directory is opened by
 * path, and those below it are reached from their parent by name, so a rename higher up does not
 * redirect later calls. Listing gives names and kinds, and a name can then be opened, stamped or
 * read relative to the same descriptor. Each object owns its descriptor, with -1 for none.
 */
#include "jeq_host/dir.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace jeq_host {
namespace {

// Widened before multiplying: 2 s and 5 ns give 2,000,000,005.
std::int64_t nanoseconds(const timespec& t) { return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

Kind kind_of(const struct stat& st) {
  return S_ISREG(st.st_mode)   ? Kind::regular
         : S_ISDIR(st.st_mode) ? Kind::directory
         : S_ISLNK(st.st_mode) ? Kind::link
                               : Kind::other;
}

}  // namespace

std::expected<Dir, std::string> Dir::open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(path + ": " + std::strerror(errno));
  return Dir(fd);
}

// Closes its own descriptor before taking the other's, and leaves -1 behind so that it is closed
// once. Without the self check, it would close the one it keeps.
Dir& Dir::operator=(Dir&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

Dir::~Dir() {
  if (fd_ >= 0) ::close(fd_);
}

// Rewinds first, since an earlier listing leaves the offset at the end. An empty result can also
// mean that the rewind failed.
std::vector<Dir::Entry> Dir::list() {
  std::vector<Entry> entries;
  // Read straight from the descriptor: a stream of its own would cost
  // another descriptor and three calls more per directory.
  if (::lseek(fd_, 0, SEEK_SET) != 0) return entries;
  alignas(dirent64) char buffer[32 * 1024];
  for (;;) {
    const ssize_t got = ::getdents64(fd_, buffer, sizeof buffer);
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* e = reinterpret_cast<const dirent64*>(buffer + at);
      // Advance before the skip below, or "." would loop forever.
      at += e->d_reclen;
      const std::string_view name(e->d_name);
      if (name == "." || name == "..") continue;
      // The entry's own type where the file system gives it: no stat each.
      Kind kind = e->d_type == DT_REG   ? Kind::regular
                  : e->d_type == DT_DIR ? Kind::directory
                  : e->d_type == DT_LNK ? Kind::link
                                        : Kind::other;
      struct stat st {};
      // A name that cannot be examined, such as one just deleted, is listed as missing.
      if (e->d_type == DT_UNKNOWN)
        kind = ::fstatat(fd_, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ? Kind::missing : kind_of(st);
      entries.push_back({std::string(name), kind});
    }
  }
  std::ranges::sort(entries, {}, &Entry::name);
  return entries;
}

// A symbolic link gives nullopt, even one to a directory.
std::optional<Dir> Dir::child(std::string_view name) const {
  const std::string n(name);
  const int fd = ::openat(fd_, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  return Dir(fd);
}

// For regular files only. The change time moves even when a program sets the modification time
// back.
std::optional<Stamp> Dir::stamp(std::string_view name) const {
  const std::string n(name);
  struct stat st {};
  if (::fstatat(fd_, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return Stamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
               static_cast<std::uint64_t>(st.st_size), nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

std::optional<std::string> Dir::read(std::string_view name, std::size_t limit) const {
  const std::string n(name);
  // Without O_NONBLOCK, opening a FIFO would wait for a writer.
  const int fd = ::openat(fd_, n.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  auto text = read_open(fd, n, limit);
  ::close(fd);
  if (!text) return std::nullopt;
  return std::move(*text);
}

}  // namespace jeq_host
