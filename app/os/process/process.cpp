/*
 * Starts a program with fork and execve, gathers both its outputs through pipes and reports how it
 * ended. run prepares the path, the argument and environment arrays and the pipes before the fork;
 * the child then puts its descriptors in place and either becomes the program or sends its errno
 * back over a third pipe. The parent reads that pipe first, then polls the two outputs and the
 * child's exit until the child is reaped or the deadline passes. One last bounded read collects
 * what is left in the pipes.
 */
#include "app/os/process/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

extern char** environ;

namespace app_lib::process {
namespace {

using Clock = std::chrono::steady_clock;

// Owns one descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

std::string error_text(int err) { return std::strerror(err); }

// Moves a descriptor above 2 so that putting the child's 0-2 in place can
// never overwrite one that is still to be copied.
[[nodiscard]] bool lift(Fd& fd) {
  if (fd.get() > 2) return true;
  int moved = fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
  if (moved < 0) return false;
  fd = Fd(moved);
  return true;
}

[[nodiscard]] bool make_pipe(Fd& read_end, Fd& write_end) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  read_end = Fd(ends[0]);
  write_end = Fd(ends[1]);
  return lift(read_end) && lift(write_end);
}

// Empty when nothing fits, which run reports as ENOENT. An empty PATH component means the current
// directory: for "tool", "/a::/b" tries "/a/tool", "tool" and "/b/tool".
std::string find_in_path(const std::string& program, const std::optional<std::vector<std::string>>& env) {
  if (program.find('/') != std::string::npos) return program;
  std::string path = "/bin:/usr/bin";
  if (env) {
    for (const auto& entry : *env) {
      if (entry.starts_with("PATH=")) path = entry.substr(5);
    }
  } else if (const char* value = std::getenv("PATH")) {
    path = value;
  }
  std::string_view rest = path;
  for (;;) {
    std::size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    std::string candidate = dir.empty() ? program : std::string(dir) + "/" + program;
    struct stat st{};
    // Directories usually pass the execute check too, hence the test for a regular file.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return {};
}

// Tells the parent why the child cannot become the program.
[[noreturn]] void child_failed(int report) {
  int code = errno;
  while (::write(report, &code, sizeof code) < 0 && errno == EINTR) {
  }
  // _exit leaves alone the exit handlers and stdio buffers copied from the parent.
  _exit(127);
}

// Everything the child touches between fork and exec is built beforehand:
// only async-signal-safe calls are made there.
[[noreturn]] void become_child(const char* path, char* const* argv, char* const* envp, const char* cwd, int in,
                               int out, int err, int report, int max_fd) {
  setpgid(0, 0);
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  // Ignored signals stay ignored across execve, so each is reset; the calls for SIGKILL and
  // SIGSTOP fail and that is ignored. This comes before the mask is cleared, or a signal let
  // through could run one of the parent's handlers in the child.
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) child_failed(report);
  // Descriptors 0-2 are placed by now, so 3 may be overwritten, and everything from 4 up can go in
  // one sweep. dup2 drops close-on-exec; without setting it again the started program would keep
  // the pipe open and the parent would wait on it.
  if (report != 3) {
    if (dup2(report, 3) < 0) child_failed(report);
    report = 3;
    fcntl(report, F_SETFD, FD_CLOEXEC);
  }
  if (close_range(4, ~0U, 0) != 0) {
    for (int fd = 4; fd < max_fd; ++fd) ::close(fd);
  }
  if (cwd != nullptr && chdir(cwd) != 0) child_failed(report);
  execve(path, argv, envp);
  child_failed(report);
}

// One output pipe and the string it fills. The string belongs to the caller and must stay where it
// is while the stream is in use.
struct Stream {
  Fd fd;
  std::string* into;
  std::size_t keep;

  // Reads what is there without blocking; false once the writers are gone.
  // `budget` bounds the bytes taken, so a writer that never stops cannot hold
  // the reader here.
  bool pump(std::size_t budget = std::numeric_limits<std::size_t>::max()) {
    char buf[65536];
    while (budget > 0) {
      ssize_t n = ::read(fd.get(), buf, std::min(sizeof buf, budget));
      if (n > 0) {
        auto got = static_cast<std::size_t>(n);
        budget -= got;
        // Bytes beyond keep are still read, so the writer does not block on a full pipe. With keep
        // 1000, a first read of 65536 appends 1000 and later ones nothing.
        if (into->size() < keep) into->append(buf, std::min(got, keep - into->size()));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      fd.reset();
      return false;
    }
    return true;
  }
};

void record(int status, Finished& done) {
  if (WIFEXITED(status)) {
    done.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    done.signal = WTERMSIG(status);
    done.core = WCOREDUMP(status);
  }
}

// True when waiting is over, false only when WNOHANG finds the child still running. If waitpid
// fails with anything but EINTR, done stays as it was, with neither code nor signal.
[[nodiscard]] bool reap(pid_t pid, int flags, Finished& done) {
  int status = 0;
  for (;;) {
    pid_t got = waitpid(pid, &status, flags);
    if (got == pid) {
      record(status, done);
      return true;
    }
    if (got == 0) return false;
    if (errno != EINTR) return true;  // nothing left to wait for
  }
}

}  // namespace

std::expected<Finished, std::string> run(const std::string& program, const std::vector<std::string>& args,
                                         const Options& options) {
  std::string path = options.search_path ? find_in_path(program, options.env) : program;
  if (path.empty()) return std::unexpected(error_text(ENOENT));

  std::vector<std::string> argv_s{program};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  // The pointers refer into argv_s, which must not grow from here on.
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_s;
  if (options.env) {
    env_s = *options.env;
  } else {
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) env_s.emplace_back(*e);
  }
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string cwd = options.cwd ? options.cwd->string() : std::string();

  Fd in(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!in.open() || !lift(in)) return std::unexpected(error_text(errno));
  Fd out_r, out_w, err_r, err_w, report_r, report_w;
  if (!make_pipe(out_r, out_w) || !make_pipe(err_r, err_w) || !make_pipe(report_r, report_w)) {
    return std::unexpected(error_text(errno));
  }
  long open_max = sysconf(_SC_OPEN_MAX);
  int max_fd = open_max > 0 && open_max < 65536 ? static_cast<int>(open_max) : 65536;

  Clock::time_point deadline = options.limit ? Clock::now() + *options.limit : Clock::time_point::max();
  pid_t pid = fork();
  if (pid < 0) return std::unexpected(error_text(errno));
  if (pid == 0) {
    become_child(path.c_str(), argv.data(), envp.data(), options.cwd ? cwd.c_str() : nullptr, in.get(), out_w.get(),
                 err_w.get(), report_w.get(), max_fd);
  }
  // Also here, so that the group exists before anything may signal it.
  setpgid(pid, pid);
  // The parent's copies of the write ends must go, or its reads would never see end of file.
  in.reset();
  out_w.reset();
  err_w.reset();
  report_w.reset();

  Finished done;
  int exec_error = 0;
  ssize_t n;
  // A successful execve closes the child's end and the read gives 0 bytes; a failure delivers the
  // errno as one int.
  while ((n = ::read(report_r.get(), &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {
  }
  if (n == sizeof exec_error) {
    (void)reap(pid, 0, done);
    return std::unexpected(error_text(exec_error));
  }

  Stream streams[2] = {{std::move(out_r), &done.out, options.keep}, {std::move(err_r), &done.err, options.keep}};
  // pump relies on EAGAIN to stop. Only the read ends change, so the child's writes still block as
  // usual.
  for (auto& s : streams) fcntl(s.fd.get(), F_SETFL, fcntl(s.fd.get(), F_GETFL) | O_NONBLOCK);
  Fd exited(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));

  bool reaped = false;
  while (!reaped) {
    int timeout = -1;
    if (deadline != Clock::time_point::max()) {
      // Rounded up, so 0.4 ms left waits 1 ms instead of spinning on 0. The clamp keeps the value
      // within an int; a longer limit just goes round the loop again.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      timeout = static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
    }
    // Without a process descriptor the exit is noticed by looking now and then.
    if (!exited.open() && (timeout < 0 || timeout > 20)) timeout = 20;

    pollfd fds[3];
    nfds_t count = 0;
    Stream* polled[2] = {nullptr, nullptr};
    for (auto& s : streams) {
      if (!s.fd.open()) continue;
      // A closed stream takes no slot, so polled maps each slot back to its stream: with stdout
      // closed, slot 0 is stderr.
      polled[count] = &s;
      fds[count++] = {s.fd.get(), POLLIN, 0};
    }
    nfds_t exit_slot = count;
    if (exited.open()) fds[count++] = {exited.get(), POLLIN, 0};

    int ready = poll(fds, count, timeout);
    if (ready < 0 && errno != EINTR) break;
    for (nfds_t i = 0; i < exit_slot; ++i) {
      // Bounded, so that a program that writes without pause still meets its deadline.
      if (ready > 0 && fds[i].revents != 0) polled[i]->pump(std::size_t{1} << 20);
    }
    bool child_done = !exited.open() || (ready > 0 && fds[exit_slot].revents != 0);
    if (child_done && reap(pid, WNOHANG, done)) {
      reaped = true;
      break;
    }
    if (Clock::now() >= deadline) {
      // The child may have exited by itself just before the kill; reap then records its exit code
      // beside timed_out.
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      (void)reap(pid, 0, done);
      done.timed_out = true;
      reaped = true;
    }
  }
  if (!reaped) (void)reap(pid, 0, done);

  // What the child wrote before it exited is still in the pipe; anything more
  // comes from processes it left behind and is not waited for.
  for (auto& s : streams) {
    if (!s.fd.open()) continue;
    int capacity = fcntl(s.fd.get(), F_GETPIPE_SZ);
    s.pump(capacity > 0 ? static_cast<std::size_t>(capacity) : std::size_t{1} << 20);
  }
  return done;
}

std::string describe(const Finished& finished) {
  if (finished.code) return "exit status: " + std::to_string(*finished.code);
  std::string text = "signal: " + std::to_string(finished.signal);
  if (const char* name = sigabbrev_np(finished.signal)) text += " (SIG" + std::string(name) + ")";
  if (finished.core) text += " (core dumped)";
  return text;
}

}  // namespace app_lib::process
