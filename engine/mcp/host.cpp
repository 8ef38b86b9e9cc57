/*
 * Reads paths, file states and the clock through POSIX calls, so that a caller can tell whether a
 * tree has changed. watched walks the tree and lists its directories and files, a Watch built on
 * such a list records the state of each path in list order, and a later look can be compared with
 * that record. settled weighs a recorded write time against a given clock time.
 */
#include "host.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "jeq_vfs/vfs.hpp"

namespace jeq_mcp::host {

std::expected<std::string, std::string> current_directory() {
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer) == nullptr) return std::unexpected(std::string(std::strerror(errno)));
  return std::string(buffer);
}

std::expected<std::string, std::string> canonical(const std::string& path) {
#ifdef __wasi__
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return std::unexpected(std::string(std::strerror(errno)));
  return path;
#else
  // Given no buffer, realpath allocates the result, which has to be freed once copied.
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::unexpected(std::string(std::strerror(errno)));
  std::string out(resolved);
  free(resolved);
  return out;
#endif
}

Time wall_clock() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return {static_cast<long long>(t.tv_sec), static_cast<long long>(t.tv_nsec)};
}

bool settled(const Seen& seen, Time since) {
  // With `since` at 10 s the cutoff is 9.95 s: a write at 9.949 s is settled, one at exactly 9.95
  // s is not. A missing file counts as settled.
  constexpr long long margin_ns = 50'000'000;
  const auto ns = [](long long s, long long n) { return s * 1'000'000'000 + n; };
  return !seen.exists || ns(seen.mtime_s, seen.mtime_ns) < ns(since.s, since.ns) - margin_ns;
}

namespace {

Seen seen_of(int status, const struct stat& st) {
  // After a failed call st was never filled in, so it must not be read.
  if (status != 0) return {};
  return {true,
          static_cast<long long>(st.st_size),
          static_cast<long long>(st.st_mtim.tv_sec),
          static_cast<long long>(st.st_mtim.tv_nsec),
          static_cast<long long>(st.st_ctim.tv_sec),
          static_cast<long long>(st.st_ctim.tv_nsec),
          static_cast<unsigned long long>(st.st_ino)};
}

}  // namespace

Watch::Watch(const std::string& root, std::vector<std::string> paths)
    : root_(root), root_fd_(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), paths_(std::move(paths)) {}

Watch::~Watch() {
  if (root_fd_ >= 0) ::close(root_fd_);
}

std::vector<Seen> Watch::look() const {
  std::vector<Seen> out;
  out.reserve(paths_.size());
  for (const std::string& rel : paths_) {
    struct stat st;
    // fstatat refuses an empty name unless given a further flag, so the root is looked at by its
    // path. That also shows a root replaced under the same name, which the open descriptor would
    // miss.
    if (rel.empty())
      out.push_back(seen_of(lstat(root_.c_str(), &st), st));
    else if (root_fd_ < 0)
      out.emplace_back();  // the root could not be opened
    else
      out.push_back(seen_of(fstatat(root_fd_, rel.c_str(), &st, AT_SYMLINK_NOFOLLOW), st));
  }
  return out;
}

Watched watched(const std::string& root) {
  // The project files are listed whether or not they exist, so that creating one shows as a
  // change.
  std::vector<std::string> dirs{""}, files{"jeq.json", ".jeq.json"};
  // Goes by index because dirs grows inside the loop; rel is a copy because the insert can move
  // the strings.
  for (std::size_t next = 0; next < dirs.size(); ++next) {
    const std::string rel = dirs[next];
    DIR* dir = opendir((rel.empty() ? root : root + "/" + rel).c_str());
    if (dir == nullptr) continue;
    std::vector<std::string> below;
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      const std::string child = rel.empty() ? name : rel + "/" + name;
      struct stat st;
      if (lstat((root + "/" + child).c_str(), &st) != 0) continue;
      // lstat does not follow links, so a linked directory is not entered and a cycle of links
      // cannot keep the walk going.
      if (S_ISDIR(st.st_mode) && !jeq_vfs::pruned(name)) below.push_back(child);
      if (S_ISREG(st.st_mode) && jeq_vfs::is_interesting(child)) files.push_back(child);
    }
    closedir(dir);
    std::sort(below.begin(), below.end());
    dirs.insert(dirs.end(), below.begin(), below.end());
  }
  return {std::move(dirs), std::move(files)};
}

bool is_directory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular_file(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace jeq_mcp::host
