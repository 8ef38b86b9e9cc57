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
// Each path below root as it stands now, links not followed.
std::vector<Seen> look(const std::string& root, const std::vector<std::string>& paths);
// What a scan of root depends on, relative to it: the directories a
// snapshot walks ("" for root itself), the files it would take in, and the
// root's project files.
std::vector<std::string> watched(const std::string& root);

}  // namespace jeq_mcp::host
