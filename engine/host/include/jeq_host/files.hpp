#pragma once
// The engine's one door to the host's files. Natively these are POSIX calls;
// the wasm build links a stub with no file system behind it, where every
// read and write fails and every path is missing.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace jeq_host {

// What a file of the system's own may hold: past it a read fails rather than
// grow without bound on, say, /dev/zero behind a link.
inline constexpr std::size_t read_limit = std::size_t(16) << 20;

enum class Follow { links, no_links };
enum class Kind { missing, regular, directory, link, other };

// What a listing tells of a file without reading it. The change time moves
// with every write and every change of the others, so two equal stamps taken
// well after the file's last change name the same bytes.
struct Stamp {
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t modified_ns = 0, changed_ns = 0;  // since the epoch
  friend bool operator==(const Stamp&, const Stamp&) = default;
};

// What stands at path. With Follow::no_links a link is Kind::link.
[[nodiscard]] Kind kind(const std::string& path, Follow follow);

// A regular file read whole. Opened without blocking (and, with
// Follow::no_links, without following a link at the last step), checked to be
// a regular file on the opened descriptor, and read up to limit bytes.
// Errors are "{path}: {reason}".
[[nodiscard]] std::expected<std::string, std::string> read_file(const std::string& path, Follow follow,
                                                                std::size_t limit = read_limit);
// The same over a descriptor the caller opened; path only names it in errors.
[[nodiscard]] std::expected<std::string, std::string> read_open(int fd, const std::string& path,
                                                                std::size_t limit = read_limit);

// Refuses a file of a repository that is a link resolving outside the
// directory that holds it, so that a planted link cannot have a private file
// elsewhere read. A link that stays inside, a dangling one and anything not a
// link pass.
[[nodiscard]] std::expected<void, std::string> link_stays_inside(const std::string& path);

// Replaces path with bytes: written to a temporary sibling of this writer's
// own (created afresh, never through a link), flushed to the disk, renamed
// over path, and the directory flushed after. path holds its old bytes or the
// new ones, never part of either; a link at path is replaced, not followed.
// Errors are "{the file that failed}: {reason}"; no temporary is left behind.
[[nodiscard]] std::expected<void, std::string> write_file(const std::string& path, std::string_view bytes);

// An exclusive advisory lock that serialises the writers of one file: held on
// a sibling "{path}.lock" (removed again on release) until it is destroyed.
class Lock {
 public:
  Lock(Lock&& other) noexcept;
  Lock& operator=(Lock&& other) noexcept;
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  ~Lock();

 private:
  friend std::expected<Lock, std::string> lock(const std::string& path);
  Lock(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  void release();
  int fd_ = -1;
  std::string path_;
};

// Waits for the lock on path's writers.
[[nodiscard]] std::expected<Lock, std::string> lock(const std::string& path);

}  // namespace jeq_host
