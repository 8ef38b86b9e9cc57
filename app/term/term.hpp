#pragma once
// Terminal sessions: the user's login shell on a pseudo-terminal, its output
// streamed by a reader thread, and closing that ends the shell with every
// job it started. At most one session is open in the whole application, and
// each command acts only on the sessions of the calling window.
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "app/term/guarded.hpp"
#include "app/text/json_text.hpp"
#include "app/usage/usage.hpp"

namespace app_lib::term {

// One message of a terminal's output: the bytes of one read, a read error
// (just before the end), or the end (always last). Data bytes are valid
// only during the delivery.
struct Output {
  enum class Kind { data, error, end };
  Kind kind = Kind::end;
  std::span<const std::uint8_t> bytes;
  std::string text;
};

// The compact JSON message, "kind" first: {"kind":"data","value":[104,105]},
// {"kind":"error","value":"..."}, {"kind":"end"}.
text::JsonText message(const Output& output);

// Hands one message on; false when it could not be delivered.
using Deliver = std::function<bool(const Output&)>;

// While more output than this waits for the receiver's acknowledgement the
// terminal is not read, so the program writing to it blocks as on a real
// terminal.
inline constexpr std::size_t kUnacknowledgedLimit = std::size_t{1} << 20;

// The program a session starts, with everything it starts with.
struct Command {
  std::string program;
  std::vector<std::string> args;  // after the program's own name
  std::vector<std::string> env;   // NAME=value
  std::filesystem::path cwd;
};

// The login shell ($SHELL -l -i) in `path`, with the agents' session
// variables removed and TERM=xterm-256color.
[[nodiscard]] std::expected<Command, std::string> shell(const std::string& path);

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept;
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset();

 private:
  int fd_ = -1;
};

// The session's input and the pace of its output, shared by the commands
// and the session's thread, which does all reading and writing of the
// terminal: input waits here until the terminal takes it, so no command
// blocks on a program that does not read.
struct Writer {
  Fd fd;
  std::deque<std::vector<std::uint8_t>> queued;
  std::size_t written = 0;  // of the first queued chunk
  std::string failed;       // the last write's failure, for the next write_bytes
  bool ended = false;       // the thread has stopped
  // Output delivered but not yet acknowledged, when the receiver acknowledges.
  bool paced = false;
  std::size_t unacknowledged = 0;
  Fd nudge;  // wakes the thread to look here again
};
struct UsageReader {
  usage::Reader reader;
};

class Session {
 public:
  // Opens the pseudo-terminal, starts the command on it and the thread that
  // delivers its output and writes its input. Rows and columns are checked
  // by the caller (both positive). A paced session reads no more while
  // kUnacknowledgedLimit bytes wait for `acknowledge`.
  [[nodiscard]] static std::expected<std::unique_ptr<Session>, std::string> open(
      std::string window, const std::string& path, const Command& command, std::uint16_t rows, std::uint16_t cols,
      Deliver deliver, bool paced = false);

  // Ends the shell and its jobs and stops the reader; safe to call again.
  [[nodiscard]] std::expected<void, std::string> close();
  // Closes (a failure is logged) and releases the members in order.
  ~Session();

  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const std::string& window() const { return window_; }
  pid_t pid() const { return pid_; }
  // The terminal's foreground process group, if any.
  std::optional<pid_t> foreground() const;
  [[nodiscard]] std::expected<void, std::string> resize(std::uint16_t rows, std::uint16_t cols) const;
  std::shared_ptr<Guarded<Writer>> writer() const { return writer_; }
  std::shared_ptr<Guarded<UsageReader>> usage() const { return usage_; }

 private:
  Session() = default;
  void release();

  std::string window_;
  Fd master_;
  std::shared_ptr<Guarded<Writer>> writer_;
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::optional<std::thread> reader_;
  std::shared_ptr<std::atomic<bool>> panicked_;
  std::shared_ptr<Guarded<UsageReader>> usage_;
  Fd wake_;
};

// Queues the bytes for the terminal's input, after those queued before, and
// answers at once: with the failure of an earlier write, if one failed since.
[[nodiscard]] std::expected<void, std::string> write_bytes(Guarded<Writer>& writer, std::span<const std::uint8_t> bytes);
// The receiver has consumed this many more bytes of output.
[[nodiscard]] std::expected<void, std::string> acknowledge(Guarded<Writer>& writer, std::size_t bytes);

using Sessions = std::unordered_map<std::string, std::unique_ptr<Session>>;

// How term_usage reads the foreground agent's files with a session's usage
// reader.
using ReadUsage = std::function<usage::Usage(usage::Reader&, const std::filesystem::path& home, usage::Provider)>;

// The shared session map.
class TermState {
 public:
  // Removes and closes every session of `window`, or every session when
  // none is given; also when an earlier holder failed inside.
  void close_all(const std::string* window);
  Guarded<Sessions>& map() { return map_; }

  const ReadUsage& read_usage() const { return read_usage_; }
  // In place of Reader::read, before any session opens: lets a reader that
  // fails midway be tried.
  void read_usage_with(ReadUsage read) { read_usage_ = std::move(read); }

 private:
  Guarded<Sessions> map_;
  ReadUsage read_usage_ = [](usage::Reader& reader, const std::filesystem::path& home, usage::Provider provider) {
    return reader.read(home, provider);
  };
};

// --- The page's terminal commands, each for the calling window ------------

[[nodiscard]] std::expected<void, std::string> term_open(const std::string& window, TermState& state,
                                                         const std::string& id, const std::string& path,
                                                         std::uint16_t rows, std::uint16_t cols, Deliver output,
                                                         bool paced = false);
[[nodiscard]] std::expected<void, std::string> term_write(const std::string& window, TermState& state,
                                                          const std::string& id, std::span<const std::uint8_t> bytes);
[[nodiscard]] std::expected<void, std::string> term_ack(const std::string& window, TermState& state,
                                                        const std::string& id, std::size_t bytes);
[[nodiscard]] std::expected<void, std::string> term_resize(const std::string& window, TermState& state,
                                                           const std::string& id, std::uint16_t rows,
                                                           std::uint16_t cols);
[[nodiscard]] std::expected<void, std::string> term_close(const std::string& window, TermState& state,
                                                          const std::string& id);
[[nodiscard]] std::expected<std::optional<usage::Usage>, std::string> term_usage(const std::string& window,
                                                                                 TermState& state,
                                                                                 const std::string& id);

}  // namespace app_lib::term
