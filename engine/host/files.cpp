/*
 * Reads, replaces and locks files through POSIX calls, turning errno into texts that name the
 * path. read_file opens a path and leaves the type check and the size limit to read_open, which
 * makes them on the descriptor, so a path swapped in between changes nothing. write_file clears
 * what dead writers left, fills a new sibling and renames it over the target. It takes no lock
 * itself: a caller that reads, changes and writes must hold the result of lock around all three
 * steps.
 */
#include "jeq_host/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace jeq_host {
namespace {

// err is an argument because a close or unlink after the failing call may overwrite errno.
std::unexpected<std::string> failure(const std::string& path, int err) {
  return std::unexpected(path + ": " + std::strerror(err));
}

// "jeq.json" gives ".", "a/jeq.json" gives "a", and "/jeq.json" gives "/", which is a case apart
// because cutting at slash 0 would leave nothing.
std::string directory_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// jeq.json → jeq.: what every temporary of path begins with.
std::string temporary_stem(const std::string& path) {
  const auto slash = path.rfind('/');
  const auto name_start = slash == std::string::npos ? 0 : slash + 1;
  const auto dot = path.rfind('.');
  // A dot counts only after the first character of the last component: ".env" gives ".env." and
  // "a.d/file" gives "a.d/file.".
  return (dot == std::string::npos || dot <= name_start ? path : path.substr(0, dot)) + ".";
}

// jeq.json → jeq.<pid>.<n>.writing: no two writers, in this process or
// another, ever share a temporary.
std::string temporary_name(const std::string& path) {
  static std::atomic<unsigned long> counter{0};
  return temporary_stem(path) + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1)) + ".writing";
}

// Removes the temporaries of path that writers now dead left beside it
// (killed mid-write, say): "{stem}.{pid}.{n}.writing" whose process is gone.
// A live writer's, or one whose process cannot be asked, stays.
void remove_stale_temporaries(const std::string& path) {
  const std::string dir = directory_of(path), stem = temporary_stem(path);
  // Without a slash, npos + 1 wraps to 0 and the whole stem is the prefix.
  const std::string_view prefix = std::string_view(stem).substr(stem.rfind('/') + 1);
  const auto number = [](std::string_view t) {
    // At most nine digits, so the value stays below 1000000000 and fits a pid_t.
    return !t.empty() && t.size() < 10 && t.find_first_not_of("0123456789") == std::string_view::npos;
  };
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) return;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name(entry->d_name);
    if (!name.starts_with(prefix) || !name.ends_with(".writing")) continue;
    // 8 is the length of ".writing". In "jeq.writing" the prefix and the suffix share a dot and
    // the length wraps round, so middle becomes "writing", which has no dot and is passed over
    // below.
    const std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - 8);  // {pid}.{n}
    const auto dot = middle.find('.');
    if (dot == std::string_view::npos || !number(middle.substr(0, dot)) || !number(middle.substr(dot + 1))) continue;
    const auto pid = static_cast<pid_t>(std::atol(std::string(middle.substr(0, dot)).c_str()));
    // Signal 0 sends nothing and only asks whether the process exists. ESRCH alone proves it gone;
    // EPERM, say, means it runs under another user. errno is read only after kill has failed,
    // which the order of the tests ensures.
    if (pid <= 0 || pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
    const std::string stale = dir + "/" + std::string(name);
    struct stat st {};
    // lstat, so that a link under such a name is seen as a link and stays.
    if (::lstat(stale.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(stale.c_str());
  }
  ::closedir(listing);
}

// With O_EXCL the open fails with EEXIST when anything stands at the name, even a dangling link,
// so a descriptor returned here is for a file this call created.
int open_exclusive(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

std::expected<void, int> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno);
    // No progress and no errno: reported as a full disk, since trying again could loop for ever.
    if (n == 0) return std::unexpected(ENOSPC);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::string size_text(std::size_t bytes) {
  // 16777216 becomes "16 MiB"; 1572864, one and a half MiB, stays in bytes so that the limit shown
  // is exact.
  if (bytes >= (std::size_t(1) << 20) && bytes % (std::size_t(1) << 20) == 0)
    return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

Kind kind_of(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return Kind::regular;
  if (S_ISDIR(st.st_mode)) return Kind::directory;
  if (S_ISLNK(st.st_mode)) return Kind::link;
  return Kind::other;
}

}  // namespace

// A failing stat of whatever cause gives Kind::missing; with Follow::links that includes a
// dangling link.
Kind kind(const std::string& path, Follow follow) {
  struct stat st {};
  const int rc = follow == Follow::links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  return rc == 0 ? kind_of(st) : Kind::missing;
}

std::expected<std::string, std::string> read_open(int fd, const std::string& path, std::size_t limit) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return failure(path, errno);
  if (S_ISDIR(st.st_mode)) return failure(path, EISDIR);
  if (!S_ISREG(st.st_mode)) return std::unexpected(path + ": not a regular file");
  std::string text;
  // Only a hint: the file may grow or shrink while it is read, so the loop counts the bytes it
  // really gets.
  if (st.st_size > 0) text.reserve(std::min<std::size_t>(std::size_t(st.st_size), limit));
  char buffer[65536];
  for (;;) {
    const auto n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      // Tested before the append, so a file of exactly limit bytes passes and text never grows
      // past it.
      if (text.size() + std::size_t(n) > limit) return std::unexpected(path + ": larger than " + size_text(limit));
      text.append(buffer, std::size_t(n));
    } else if (n == 0) {
      return text;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      return std::unexpected(path + ": reading would block");
    } else if (errno != EINTR) {
      return failure(path, errno);
    }
  }
}

std::expected<std::string, std::string> read_file(const std::string& path, Follow follow, std::size_t limit) {
  const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (follow == Follow::no_links ? O_NOFOLLOW : 0);
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) return failure(path, errno);
  auto text = read_open(fd, path, limit);
  ::close(fd);
  return text;
}

std::expected<void, std::string> link_stays_inside(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {};
  char* target = ::realpath(path.c_str(), nullptr);
  if (target == nullptr) return {};
  // The directory is resolved too, or a link higher up in the path would make a target beside the
  // file look outside.
  char* base = ::realpath(directory_of(path).c_str(), nullptr);
  const std::string_view t(target), b(base != nullptr ? base : "");
  // The slash after the base matters: with base /r/repo the target /r/repo2/x shares the prefix
  // but is outside. "/" already ends in its slash, hence its own case. A base that did not resolve
  // refuses the link.
  const bool inside = b == "/" || (!b.empty() && t.starts_with(b) && t.size() > b.size() && t[b.size()] == '/');
  std::free(target);
  std::free(base);
  if (inside) return {};
  return std::unexpected(path + ": links outside the repository and is not read");
}

std::expected<void, std::string> write_file(const std::string& path, std::string_view bytes) {
  remove_stale_temporaries(path);
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temporary = temporary_name(path);
    fd = open_exclusive(temporary);
    // Whatever already stands under a name (a leftover, a planted link) is
    // left alone: the next name is tried.
    if (fd < 0 && (errno != EEXIST || attempt == 99)) return failure(temporary, errno);
  }
  auto written = write_all(fd, bytes);
  // The bytes must be on the disk before the rename, or a crash could leave path naming a file
  // with part of them. The first error is the one kept, and close runs in either case.
  if (written && ::fsync(fd) != 0) written = std::unexpected(errno);
  if (::close(fd) != 0 && written) written = std::unexpected(errno);
  if (!written) {
    ::unlink(temporary.c_str());
    return failure(temporary, written.error());
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temporary.c_str());
    return failure(path, err);
  }
  // The rename itself reaches the disk only with its directory.
  const std::string dir = directory_of(path);
  if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    const bool synced = ::fsync(dfd) == 0;
    const int err = errno;
    ::close(dfd);
    // EINVAL comes from file systems that cannot sync a directory and is let pass. After another
    // error the caller gets a failure although path already holds the new bytes.
    if (!synced && err != EINVAL) return failure(dir, err);
  }
  return {};
}

Lock::Lock(Lock&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }

Lock& Lock::operator=(Lock&& other) noexcept {
  if (this != &other) {
    // The lock held so far is given up first, or its descriptor would leak. Without the test for
    // self-assignment this would drop the very lock being moved.
    release();
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

Lock::~Lock() { release(); }

void Lock::release() {
  if (fd_ < 0) return;
  // Removed while still held: a waiter that then gets the old file sees that
  // it is no longer the one at the path and starts over.
  ::unlink(path_.c_str());
  ::close(fd_);
  fd_ = -1;
}

std::expected<Lock, std::string> lock(const std::string& path) {
  const std::string lock_path = path + ".lock";
  for (;;) {
    const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return failure(lock_path, errno);
    int rc;
    do rc = ::flock(fd, LOCK_EX);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      const int err = errno;
      ::close(fd);
      return failure(lock_path, err);
    }
    struct stat held {}, now {};
    // flock locks the file, not its name. Between the open and the lock the former holder may have
    // unlinked the file, and another writer may have locked a new one at the path. The lock counts
    // only if descriptor and path still show the same device and inode.
    if (::fstat(fd, &held) == 0 && ::lstat(lock_path.c_str(), &now) == 0 && held.st_dev == now.st_dev &&
        held.st_ino == now.st_ino)
      return Lock(fd, lock_path);
    ::close(fd);
  }
}

}  // namespace jeq_host
