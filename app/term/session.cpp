// A session's life: the pseudo-terminal and the shell on it, the reader
// thread, and the close that leaves no process of the shell's behind.
//
// Every descriptor is close-on-exec: a slave end leaked into another child
// would keep the terminal from ever reporting its end, and the child gets
// only the slave on 0-2.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spdlog/spdlog.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <utility>

#include "app/text/utf8.hpp"
#include "sweep.hpp"
#include "term.hpp"

extern char** environ;

namespace app_lib::term {
namespace {

constexpr std::size_t kReadBuffer = 16384;

std::string error_text(int err) { return std::strerror(err); }

// The variables coding agents set for their own sessions.
bool agent_variable(std::string_view name) {
  return name == "CLAUDECODE" || name == "CLAUDE_PID" || name == "CLAUDE_EFFORT" || name == "CODEX_THREAD_ID" ||
         name == "CODEX_SESSION_ID" || name.starts_with("CLAUDE_CODE_");
}

// `program` as execve takes it: a name without a slash is looked up in the
// PATH the child gets.
std::string resolve(const std::string& program, const std::vector<std::string>& env) {
  if (program.find('/') != std::string::npos) return program;
  std::string path = "/usr/local/bin:/usr/bin:/bin";
  for (const auto& e : env)
    if (e.starts_with("PATH=")) path = e.substr(5);
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return program;
}

struct Pty {
  Fd master;
  Fd slave;
};

std::expected<Pty, std::string> open_pty(std::uint16_t rows, std::uint16_t cols) {
  Pty pty{Fd(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)), Fd()};
  if (!pty.master) return std::unexpected(error_text(errno));
  char name[128];
  if (::grantpt(pty.master.get()) != 0 || ::unlockpt(pty.master.get()) != 0 ||
      ::ptsname_r(pty.master.get(), name, sizeof name) != 0)
    return std::unexpected(error_text(errno));
  pty.slave = Fd(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!pty.slave) return std::unexpected(error_text(errno));
  struct winsize size {};
  size.ws_row = rows;
  size.ws_col = cols;
  if (::ioctl(pty.master.get(), TIOCSWINSZ, &size) != 0) return std::unexpected(error_text(errno));
  return pty;
}

// A duplicate that is itself close-on-exec.
std::expected<Fd, std::string> duplicate(const Fd& fd) {
  Fd out(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3));
  if (!out) return std::unexpected(error_text(errno));
  return out;
}

void write_errno_and_exit(int fd) {
  const int err = errno;
  [[maybe_unused]] ssize_t n = ::write(fd, &err, sizeof err);
  ::_exit(127);
}

// Starts the command as the leader of a new session whose controlling
// terminal is the slave. Only async-signal-safe calls after the fork.
std::expected<pid_t, std::string> spawn(const Command& command, const Fd& slave) {
  const std::string program = resolve(command.program, command.env);
  std::vector<std::string> argv_text{command.program};
  argv_text.insert(argv_text.end(), command.args.begin(), command.args.end());
  std::vector<char*> argv, envp;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = command.env;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string cwd = command.cwd.string();

  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::unexpected(error_text(errno));
  Fd error_read(pipe_fds[0]), error_write(pipe_fds[1]);

  const pid_t pid = ::fork();
  if (pid < 0) return std::unexpected(error_text(errno));
  if (pid == 0) {
    const int report = error_write.get();
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
    if (::setsid() < 0) write_errno_and_exit(report);
    if (::ioctl(slave.get(), TIOCSCTTY, 0) != 0) write_errno_and_exit(report);
    for (int fd = 0; fd < 3; ++fd)
      if (::dup2(slave.get(), fd) < 0) write_errno_and_exit(report);
    // Nothing above 2 reaches the shell but the error pipe, which exec closes.
    if (report > 3) ::close_range(3, static_cast<unsigned>(report) - 1, 0);
    ::close_range(static_cast<unsigned>(report) + 1, ~0U, 0);
    if (::chdir(cwd.c_str()) != 0) write_errno_and_exit(report);
    ::execve(program.c_str(), argv.data(), envp.data());
    write_errno_and_exit(report);
  }
  error_write.reset();
  int err = 0;
  ssize_t n;
  do {
    n = ::read(error_read.get(), &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  if (n == 0) return pid;
  int status;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return std::unexpected(n == sizeof err ? error_text(err) : std::string("the shell could not be started"));
}

// Writes what is queued until the terminal takes no more. A failed write
// drops what was queued and is kept for the next write_bytes.
void write_queued(Writer& w) {
  while (!w.queued.empty()) {
    const auto& chunk = w.queued.front();
    const ssize_t n = ::write(w.fd.get(), chunk.data() + w.written, chunk.size() - w.written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    if (n < 0) {
      w.failed = error_text(errno);
      w.queued.clear();
      w.written = 0;
      return;
    }
    w.written += static_cast<std::size_t>(n);
    if (w.written == chunk.size()) {
      w.queued.pop_front();
      w.written = 0;
    }
  }
}

// Streams the master's output and writes the queued input until the wake,
// the end of the terminal or a failure; delivers the end last whatever
// happened. Output is not read while a paced receiver is behind.
void reader_loop(Fd output, Deliver deliver, Fd wake, int master, std::shared_ptr<Guarded<Writer>> writer,
                 std::shared_ptr<std::atomic<bool>> panicked) {
  ::pthread_setname_np(::pthread_self(), "terminal-reader");
  try {
    std::vector<std::uint8_t> buffer(kReadBuffer);
    int nudge = -1;
    while (true) {
      bool reading, writing;
      {
        auto w = writer->lock();
        nudge = w->nudge.get();
        reading = !w->paced || w->unacknowledged < kUnacknowledgedLimit;
        writing = !w->queued.empty();
      }
      const short events = static_cast<short>((reading ? POLLIN : 0) | (writing ? POLLOUT : 0));
      // A paused terminal is left out of the wait: its hang-up would wake it
      // over and over.
      struct pollfd fds[3] = {{events != 0 ? master : -1, events, 0}, {wake.get(), POLLIN, 0}, {nudge, POLLIN, 0}};
      const int ready = ::poll(fds, 3, -1);
      if (ready < 0) {
        if (errno == EINTR) continue;
        break;
      }
      // The wake wins over output still pending.
      if (fds[1].revents != 0) break;
      if (fds[2].revents != 0) {
        std::uint64_t count;
        [[maybe_unused]] ssize_t n = ::read(nudge, &count, sizeof count);
      }
      if (writing && fds[0].revents != 0) {
        auto w = writer->lock();
        write_queued(*w);
      }
      if (!reading || (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const ssize_t n = ::read(output.get(), buffer.data(), buffer.size());
      if (n > 0) {
        // Counted before it can be acknowledged.
        if (auto w = writer->lock(); w->paced) w->unacknowledged += static_cast<std::size_t>(n);
        if (!deliver(Output{Output::Kind::data, std::span(buffer.data(), static_cast<std::size_t>(n)), {}})) break;
        continue;
      }
      if (n == 0) break;
      if (errno == EINTR || errno == EAGAIN) continue;
      if (errno == EIO) break;  // the slave side is gone
      deliver(Output{Output::Kind::error, {}, error_text(errno)});
      break;
    }
    {
      auto w = writer->lock();
      w->ended = true;
      w->queued.clear();
    }
    deliver(Output{Output::Kind::end, {}, {}});
  } catch (...) {
    panicked->store(true);
  }
}

// Reaps the shell, asking it to hang up first and killing it when it has not
// after a short grace.
std::expected<void, std::string> end_shell(pid_t pid) {
  int status;
  const auto reaped = [pid, &status] {
    pid_t r;
    do {
      r = ::waitpid(pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    return r == pid;
  };
  if (reaped()) return {};
  if (::kill(pid, SIGHUP) == 0) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (reaped()) return {};
    }
  }
  if (::kill(pid, SIGKILL) != 0 && errno != ESRCH) return std::unexpected(error_text(errno));
  pid_t r;
  do {
    r = ::waitpid(pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return std::unexpected(error_text(errno));
  return {};
}

}  // namespace

Fd& Fd::operator=(Fd&& o) noexcept {
  if (this != &o) {
    reset();
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

void Fd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::expected<Command, std::string> shell(const std::string& path) {
  const char* program = std::getenv("SHELL");
  if (program == nullptr || *program == '\0') return std::unexpected(std::string("SHELL is not set"));
  Command command{program, {"-l", "-i"}, {}, path};
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry = *e;
    const std::string_view name = entry.substr(0, entry.find('='));
    if (text::is_utf8(name) && (agent_variable(name) || name == "TERM")) continue;
    command.env.emplace_back(entry);
  }
  command.env.emplace_back("TERM=xterm-256color");
  return command;
}

std::expected<std::unique_ptr<Session>, std::string> Session::open(std::string window, const std::string& path,
                                                                   const Command& command, std::uint16_t rows,
                                                                   std::uint16_t cols, Deliver deliver,
                                                                   bool paced) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return std::unexpected(path + " is not a directory");
  auto pty = open_pty(rows, cols);
  if (!pty) return std::unexpected(pty.error());
  auto output = duplicate(pty->master);
  if (!output) return std::unexpected(output.error());
  auto input = duplicate(pty->master);
  if (!input) return std::unexpected(input.error());
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return std::unexpected(error_text(errno));
  Fd wake(pair[0]), wake_far(pair[1]);
  Fd nudge(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!nudge) return std::unexpected(error_text(errno));
  // The one thread that reads and writes the terminal never blocks in either.
  if (const int flags = ::fcntl(pty->master.get(), F_GETFL);
      flags < 0 || ::fcntl(pty->master.get(), F_SETFL, flags | O_NONBLOCK) != 0)
    return std::unexpected(error_text(errno));
  const int master = pty->master.get();
  if (master < 0) return std::unexpected(std::string("PTY has no file descriptor"));
  auto pid = spawn(command, pty->slave);
  if (!pid) return std::unexpected(pid.error());
  pty->slave.reset();

  std::unique_ptr<Session> session(new Session());
  session->window_ = std::move(window);
  session->master_ = std::move(pty->master);
  session->writer_ = std::make_shared<Guarded<Writer>>();
  {
    auto w = session->writer_->lock();
    w->fd = std::move(*input);
    w->nudge = std::move(nudge);
    w->paced = paced;
  }
  session->pid_ = *pid;
  session->panicked_ = std::make_shared<std::atomic<bool>>(false);
  session->usage_ = std::make_shared<Guarded<UsageReader>>();
  session->wake_ = std::move(wake);
  try {
    session->reader_.emplace(reader_loop, std::move(*output), std::move(deliver), std::move(wake_far), master,
                             session->writer_, session->panicked_);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));  // releasing the session kills and reaps the shell
  }
  return session;
}

std::optional<pid_t> Session::foreground() const {
  if (!master_) return std::nullopt;
  const pid_t group = ::tcgetpgrp(master_.get());
  if (group <= 0) return std::nullopt;
  return group;
}

std::expected<void, std::string> Session::resize(std::uint16_t rows, std::uint16_t cols) const {
  struct winsize size {};
  size.ws_row = rows;
  size.ws_col = cols;
  if (::ioctl(master_.get(), TIOCSWINSZ, &size) != 0) return std::unexpected(error_text(errno));
  return {};
}

std::expected<void, std::string> Session::close() {
  std::string job_error, kill_error;
  // What was typed or pasted and not yet taken goes with the session.
  if (writer_) {
    auto w = writer_->lock();
    w->queued.clear();
    w->written = 0;
  }
  // 1. The jobs, also when the shell has already exited by itself: until it
  // is reaped its number cannot be reused, so its session id still names
  // exactly its jobs. Only what left with setsid is spared.
  if (pid_ > 0 && !reaped_) {
    if (auto swept = sweep_jobs(pid_); !swept) job_error = swept.error();
  }
  // 2. The foreground program, in case it is no job of the shell's.
  if (auto group = foreground(); group && (pid_ <= 0 || *group != pid_)) ::kill(-*group, SIGKILL);
  // 3. The shell.
  if (pid_ > 0 && !reaped_) {
    if (auto ended = end_shell(pid_); ended) {
      reaped_ = true;
    } else {
      kill_error = ended.error();
    }
  }
  // 4. The reader, which waits for no time limit, is woken...
  while (wake_ && ::send(wake_.get(), "\x01", 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
  // 5. ...and joined.
  bool panicked = false;
  if (reader_) {
    if (reader_->joinable()) reader_->join();
    reader_.reset();
    panicked = panicked_ && panicked_->load();
  }
  if (!kill_error.empty()) return std::unexpected(kill_error);
  if (panicked) return std::unexpected(std::string("terminal reader panicked"));
  if (!job_error.empty()) return std::unexpected(job_error);
  return {};
}

void Session::release() {
  if (auto closed = close(); !closed) spdlog::warn("[app_lib::term] Could not close terminal: {}", closed.error());
  master_.reset();
  writer_.reset();
  usage_.reset();
  wake_.reset();
}

Session::~Session() { release(); }

namespace {

// Under the writer's lock; the thread is nudged once the lock is let go.
template <typename F>
std::expected<void, std::string> with_writer(Guarded<Writer>& writer, F&& change) {
  int nudge;
  {
    auto held = writer.lock();
    if (held.poisoned()) return std::unexpected(std::string("poisoned lock: another task failed inside"));
    if (auto changed = change(*held); !changed) return changed;
    nudge = held->nudge.get();
  }
  const std::uint64_t one = 1;
  if (nudge >= 0) {
    [[maybe_unused]] ssize_t n = ::write(nudge, &one, sizeof one);
  }
  return {};
}

}  // namespace

std::expected<void, std::string> write_bytes(Guarded<Writer>& writer, std::span<const std::uint8_t> bytes) {
  return with_writer(writer, [bytes](Writer& w) -> std::expected<void, std::string> {
    if (!w.failed.empty()) return std::unexpected(std::exchange(w.failed, {}));
    if (w.ended) return std::unexpected(error_text(EIO));
    if (!bytes.empty()) w.queued.emplace_back(bytes.begin(), bytes.end());
    return {};
  });
}

std::expected<void, std::string> acknowledge(Guarded<Writer>& writer, std::size_t bytes) {
  return with_writer(writer, [bytes](Writer& w) -> std::expected<void, std::string> {
    w.unacknowledged -= std::min(bytes, w.unacknowledged);
    return {};
  });
}

void TermState::close_all(const std::string* window) {
  auto held = map_.lock();  // a poisoned map is used all the same
  std::erase_if(*held, [window](const auto& entry) { return window == nullptr || entry.second->window() == *window; });
}

}  // namespace app_lib::term
