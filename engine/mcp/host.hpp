#pragma once
// The core's few questions to the file system, in POSIX calls only (wasi-libc
// serves them in the wasm build, where std::filesystem is not there).
#include <expected>
#include <string>
#include <vector>

namespace jeq_mcp::host {

// The process's working directory, or the system's error text.
[[nodiscard]] std::expected<std::string, std::string> current_directory();
// The path made absolute with every link resolved, or the system's error
// text. Without links to resolve (wasm) it is the path as named.
[[nodiscard]] std::expected<std::string, std::string> canonical(const std::string& path);
bool is_directory(const std::string& path);
// A regular file, links followed.
bool is_regular_file(const std::string& path);

// What the file system shows of a file or directory: enough to tell that it
// was written, replaced, created or removed since it was last looked at (a
// directory's times move when an entry of it comes or goes).
struct Seen {
  bool exists = false;
  long long size = 0, mtime_s = 0, mtime_ns = 0, ctime_s = 0, ctime_ns = 0;
  unsigned long long inode = 0;
  friend bool operator==(const Seen&, const Seen&) = default;
};
// The system's wall clock, in the form of file times.
struct Time {
  long long s = 0, ns = 0;
};
Time wall_clock();
// Whether a file looked at `since` was last written well before then: file
// times lag the clock by up to one tick, so a margin is left.
bool settled(const Seen& seen, Time since);
// Paths below a root, looked at from the root's open directory: one
// descriptor however large the tree.
class Watch {
 public:
  Watch(const std::string& root, std::vector<std::string> paths);
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;
  ~Watch();
  // Each path as it stands now, links not followed.
  [[nodiscard]] std::vector<Seen> look() const;

 private:
  std::string root_;
  int root_fd_;
  std::vector<std::string> paths_;  // relative to root; "" for root itself
};
// What a scan of root depends on, relative to it: the directories a
// snapshot walks ("" for root itself), and the files it would take in with
// the root's project files.
struct Watched {
  std::vector<std::string> dirs, files;
};
Watched watched(const std::string& root);

}  // namespace jeq_mcp::host
