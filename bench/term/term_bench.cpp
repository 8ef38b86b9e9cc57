// Terminal output and plan-usage reading.
//
// BM_CatThroughTheChannel: `cat` of a 256 MiB file on a real pseudo-terminal,
// through the reader thread and the output channel of a headless
// application into a sink that only counts; MB/s of file bytes (goal: at
// least 100). BM_CatThroughTheReader: the same without the application,
// with the bytes dropped as read (/0) or made into messages and dropped
// (/1), to show where the time goes; its second argument 1 keeps the
// session on one CPU.
//
// BM_BareCat: the ceiling, with none of our code: the same `cat` on a
// pseudo-terminal of the same settings, read by a plain poll-and-read loop,
// free to run anywhere (/0) or on one CPU (/1), and through a pipe (/2).
// Each cat figure comes with the load average at its end ("load"): the
// pseudo-terminal's rate on a shared machine follows it closely.
//
// BM_OutputPath: the same messages and channel without a pseudo-terminal.
//
// BM_Flood: `head -c 500000000 /dev/zero | tr '\0' a; echo END` typed into
// a login shell, end to end: through the headless application's dispatcher
// and channel as text lines (/0, what `jeqdev invoke` prints), and through a
// paced session whose receiver acknowledges each message once it has
// checked it on a thread of its own, as the page does (/1). Every byte is
// checked: the a's exactly, then END and the prompt. Goal: at least 20 MB/s;
// "unacked" is the most output that ever waited for an acknowledgement
// (goal: about 1 MiB, never more than 1 MiB and one read).
//
// BM_CodexFirstRead / BM_CodexUnchanged: the Codex arm over 16 session logs
// of 64 MiB each, each with its last event near its end: a fresh reader
// (goal: under 50 ms) and a reader that has seen every log before (goal:
// under 1 ms).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <expected>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "app/lib/headless.hpp"
#include "app/shell/shell.hpp"
#include "app/term/term.hpp"
#include "app/usage/usage.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path temp_dir(const char* name) {
  std::string tmpl = (fs::temp_directory_path() / name).string() + "-XXXXXX";
  return mkdtemp(tmpl.data());
}

void remove_at_exit(const fs::path& dir) {
  static std::vector<fs::path> dirs;
  if (dirs.empty())
    std::atexit([] {
      std::error_code ec;
      for (const auto& d : dirs) fs::remove_all(d, ec);
    });
  dirs.push_back(dir);
}

constexpr std::size_t kCatBytes = std::size_t{256} << 20;

// Printable text in lines of 100 bytes, as a build log might look.
const fs::path& cat_file() {
  static const fs::path file = [] {
    const fs::path dir = temp_dir("jeq-bench-term");
    remove_at_exit(dir);
    std::string line;
    for (int i = 0; i < 99; ++i) line.push_back(static_cast<char>('!' + i % 90));
    line.push_back('\n');
    std::string block;
    while (block.size() < (1 << 20)) block += line;
    block.resize(1 << 20);
    std::ofstream out(dir / "output.txt", std::ios::binary);
    for (std::size_t i = 0; i < kCatBytes >> 20; ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
    return dir / "output.txt";
  }();
  return file;
}

// Counts until the end message.
struct Sink {
  std::mutex mutex;
  std::condition_variable ended;
  bool end = false;
  std::size_t messages = 0;
  void take(bool is_end) {
    std::lock_guard lock(mutex);
    ++messages;
    if (is_end) {
      end = true;
      ended.notify_all();
    }
  }
  void wait() {
    std::unique_lock lock(mutex);
    ended.wait(lock, [this] { return end; });
    end = false;
  }
};

void report(benchmark::State& state, Clock::duration spent) {
  const double seconds = std::chrono::duration<double>(spent).count();
  state.counters["MB/s"] = static_cast<double>(kCatBytes) * static_cast<double>(state.iterations()) / 1e6 / seconds;
  double load = 0;
  if (std::ifstream in("/proc/loadavg"); in) in >> load;
  state.counters["load"] = load;
}

// Keeps the calling thread, and what it forks or starts meanwhile, on the
// CPU it runs on.
class OneCpu {
 public:
  explicit OneCpu(bool pin) : pinned_(pin) {
    if (!pinned_) return;
    ::sched_getaffinity(0, sizeof before_, &before_);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(::sched_getcpu(), &one);
    ::sched_setaffinity(0, sizeof one, &one);
  }
  ~OneCpu() {
    if (pinned_) ::sched_setaffinity(0, sizeof before_, &before_);
  }
  OneCpu(const OneCpu&) = delete;
  OneCpu& operator=(const OneCpu&) = delete;

 private:
  bool pinned_;
  cpu_set_t before_{};
};

void BM_CatThroughTheChannel(benchmark::State& state) {
  const std::string file = cat_file().string();
  setenv("SHELL", "/bin/sh", 1);
  Sink sink;
  auto app = app_lib::headless::Application::start({}, [&sink](const std::string& line) {
    if (line.starts_with("channel out ")) sink.take(line.ends_with(R"({"kind":"end"})"));
  });
  if (!app) {
    state.SkipWithError(app.error().c_str());
    return;
  }
  const auto open = app_lib::Json::parse(R"({"id":"t","path":"/","rows":24,"cols":80,"output":{"channel":"out"}})");
  app_lib::Json write{{"id", "t"}, {"bytes", app_lib::Json::array()}};
  for (unsigned char c : "exec cat " + file + "\n") write["bytes"].push_back(c);
  Clock::duration spent{};
  for (auto _ : state) {
    const auto opened = (*app)->call("main", "term_open", open);
    if (!opened.ok) {
      state.SkipWithError(opened.json.c_str());
      return;
    }
    const auto start = Clock::now();
    (*app)->call("main", "term_write", write);
    sink.wait();
    spent += Clock::now() - start;
    (*app)->call("main", "term_close", {{"id", "t"}});
  }
  (*app)->exit();
  report(state, spent);
}
BENCHMARK(BM_CatThroughTheChannel)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_CatThroughTheReader(benchmark::State& state) {
  const std::string file = cat_file().string();
  Clock::duration spent{};
  for (auto _ : state) {
    Sink sink;
    std::atomic<std::size_t> bytes{0};
    const OneCpu pin(state.range(1) == 1);
    const auto start = Clock::now();
    auto session = app_lib::term::Session::open(
        "main", "/", {"/bin/cat", {file}, {"PATH=/usr/bin:/bin"}, "/"}, 24, 80,
        [&](const app_lib::term::Output& o) {
          if (state.range(0) == 1) bytes += app_lib::term::message(o).str().size();
          if (o.kind == app_lib::term::Output::Kind::end) sink.take(true);
          return true;
        });
    if (!session) {
      state.SkipWithError(session.error().c_str());
      return;
    }
    sink.wait();
    spent += Clock::now() - start;
    benchmark::DoNotOptimize(bytes.load());
    (void)(*session)->close();
  }
  report(state, spent);
}
BENCHMARK(BM_CatThroughTheReader)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// `cat` of the file on a bare pseudo-terminal (the system's defaults for
// the line discipline, 24x80, like a session's) or a pipe, read in 16 KiB
// with a poll on it and an idle socket as the reader thread does; the time
// until the end of its output.
std::expected<Clock::duration, std::string> bare_cat(const std::string& file, bool pty) {
  auto failed = [](const char* what) { return std::unexpected(std::string(what) + ": " + std::strerror(errno)); };
  int out = -1, theirs = -1;
  if (pty) {
    out = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (out < 0 || ::grantpt(out) != 0 || ::unlockpt(out) != 0) return failed("posix_openpt");
    theirs = ::open(::ptsname(out), O_RDWR | O_NOCTTY | O_CLOEXEC);
    const struct winsize size {24, 80, 0, 0};
    if (theirs < 0 || ::ioctl(out, TIOCSWINSZ, &size) != 0) return failed("slave");
  } else {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return failed("pipe2");
    out = p[0];
    theirs = p[1];
  }
  int wake[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, wake) != 0) return failed("socketpair");
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    if (pty) ::ioctl(theirs, TIOCSCTTY, 0);
    ::dup2(theirs, 1);
    ::execl("/bin/cat", "cat", file.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(theirs);
  std::vector<char> buffer(16384);
  while (true) {
    struct pollfd fds[2] = {{out, POLLIN, 0}, {wake[1], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno == EINTR) continue;
    if (fds[1].revents != 0) break;
    const ssize_t n = ::read(out, buffer.data(), buffer.size());
    if (n <= 0 && !(n < 0 && errno == EINTR)) break;  // a pseudo-terminal ends with EIO
  }
  const auto spent = Clock::now() - start;
  ::waitpid(pid, nullptr, 0);
  for (int fd : {out, wake[0], wake[1]}) ::close(fd);
  return spent;
}

void BM_BareCat(benchmark::State& state) {
  const std::string file = cat_file().string();
  Clock::duration spent{};
  for (auto _ : state) {
    const OneCpu pin(state.range(0) == 1);
    const auto took = bare_cat(file, state.range(0) != 2);
    if (!took) {
      state.SkipWithError(took.error().c_str());
      return;
    }
    spent += *took;
  }
  report(state, spent);
}
BENCHMARK(BM_BareCat)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The output path without the pseudo-terminal: 64 MiB of 4 KiB reads made
// into messages and sent through a channel into a sink that only counts,
// either as outside text that the channel reads again (/0) or as the
// messages our writer made (/1, what the terminal sends).
void BM_OutputPath(benchmark::State& state) {
  std::vector<std::uint8_t> read(4096);
  for (std::size_t i = 0; i < read.size(); ++i) read[i] = static_cast<std::uint8_t>(i % 100 == 99 ? '\n' : '!' + i % 90);
  std::size_t seen = 0;
  const auto channel = app_shell::Channel::to([&seen](const std::string& m) {
    seen += m.size();
    return true;
  });
  constexpr std::size_t kReads = (std::size_t{64} << 20) / 4096;
  const app_lib::term::Output output{app_lib::term::Output::Kind::data, read, {}};
  for (auto _ : state)
    for (std::size_t i = 0; i < kReads; ++i) {
      if (state.range(0) == 0)
        channel.send(app_lib::term::message(output).str());
      else
        channel.send(app_lib::term::message(output));
    }
  benchmark::DoNotOptimize(seen);
  state.counters["MB"] = benchmark::Counter(static_cast<double>(kReads * read.size()) / 1e6 * static_cast<double>(state.iterations()),
                                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OutputPath)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// JEQ_BENCH_FLOOD_MB makes it smaller for a quick look.
const std::size_t kFloodBytes = [] {
  const char* mb = std::getenv("JEQ_BENCH_FLOOD_MB");
  return mb != nullptr ? std::strtoull(mb, nullptr, 10) * 1'000'000 : 500'000'000;
}();

// Checks the flood's output as it comes: anything up to START and its line
// end (the echoed command holds no START followed by one), then exactly
// kFloodBytes a's, END and its line end, then the prompt ("$ ", or "# "
// for root).
class FloodCheck {
 public:
  void take(std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    for (std::uint8_t b : bytes) step(static_cast<char>(b));
    if (stage_ == Stage::prompt && (tail_.ends_with("$ ") || tail_.ends_with("# "))) {
      stage_ = Stage::done;
      changed_.notify_all();
    }
  }
  void fail(std::string why) {
    std::lock_guard lock(mutex_);
    if (error_.empty()) error_ = std::move(why);
    changed_.notify_all();
  }
  // The failure, if any, once the prompt is back.
  std::string wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return stage_ == Stage::done || !error_.empty(); });
    return error_;
  }

 private:
  enum class Stage { start, flood, end, prompt, done };
  void step(char c) {
    switch (stage_) {
      case Stage::start:
        tail_ += c;
        if (tail_.ends_with("START\r\n")) stage_ = Stage::flood, tail_.clear();
        if (tail_.size() > 4096) error_ = "no START";
        return;
      case Stage::flood:
        if (c == 'a' && seen_ < kFloodBytes) {
          ++seen_;
          return;
        }
        if (seen_ != kFloodBytes && error_.empty()) error_ = "the flood broke off after " + std::to_string(seen_) + " bytes";
        stage_ = Stage::end;
        [[fallthrough]];
      case Stage::end:
        tail_ += c;
        if (!std::string_view("END\r\n").starts_with(tail_) && error_.empty()) error_ = "no END after the flood";
        if (tail_ == "END\r\n") stage_ = Stage::prompt, tail_.clear();
        return;
      case Stage::prompt:
      case Stage::done:
        tail_ += c;
        return;
    }
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  Stage stage_ = Stage::start;
  std::size_t seen_ = 0;
  std::string tail_;
  std::string error_;
};

// The byte values of one data message's text, {"kind":"data","value":[..]}.
bool data_bytes(std::string_view text, std::vector<std::uint8_t>& out) {
  constexpr std::string_view head = R"({"kind":"data","value":[)";
  if (!text.starts_with(head)) return false;
  out.clear();
  unsigned value = 0;
  bool digits = false;
  for (char c : text.substr(head.size())) {
    if (c >= '0' && c <= '9') {
      value = value * 10 + static_cast<unsigned>(c - '0');
      digits = true;
    } else if (digits) {
      out.push_back(static_cast<std::uint8_t>(value));
      value = 0;
      digits = false;
    }
  }
  return true;
}

const std::string kFloodLine =
    "echo START; head -c " + std::to_string(kFloodBytes) + " /dev/zero | tr '\\0' a; echo END\n";

void flood_report(benchmark::State& state, Clock::duration spent) {
  const double seconds = std::chrono::duration<double>(spent).count();
  state.counters["MB/s"] = static_cast<double>(kFloodBytes) * static_cast<double>(state.iterations()) / 1e6 / seconds;
  state.counters["goal MB/s"] = 20;
}

// Through the dispatcher and the headless channel, as `jeqdev invoke` runs.
void flood_headless(benchmark::State& state) {
  setenv("SHELL", "/bin/sh", 1);
  Clock::duration spent{};
  for (auto _ : state) {
    FloodCheck check;
    std::vector<std::uint8_t> bytes;
    auto app = app_lib::headless::Application::start({}, [&](const std::string& line) {
      constexpr std::string_view prefix = "channel out ";
      if (!line.starts_with(prefix)) return;
      if (data_bytes(std::string_view(line).substr(prefix.size()), bytes))
        check.take(bytes);
      else if (line.ends_with(R"({"kind":"end"})"))
        check.fail("the shell ended");
    });
    if (!app) return state.SkipWithError(app.error().c_str());
    const auto opened = (*app)->call(
        "main", "term_open", app_lib::Json::parse(R"({"id":"t","path":"/","rows":24,"cols":80,"output":{"channel":"out"}})"));
    if (!opened.ok) return state.SkipWithError(opened.json.c_str());
    const auto start = Clock::now();
    (*app)->call("main", "term_write",
                 {{"id", "t"}, {"bytes", std::vector<std::uint8_t>(kFloodLine.begin(), kFloodLine.end())}});
    const std::string failed = check.wait();
    spent += Clock::now() - start;
    (*app)->call("main", "term_close", {{"id", "t"}});
    (*app)->exit();
    if (!failed.empty()) return state.SkipWithError(failed.c_str());
  }
  flood_report(state, spent);
}

// A paced session whose receiver checks each message on its own thread and
// then acknowledges it, as the page's terminal does once it has written it.
void flood_paced(benchmark::State& state) {
  setenv("SHELL", "/bin/sh", 1);
  Clock::duration spent{};
  std::size_t most = 0;
  for (auto _ : state) {
    app_lib::term::TermState terminals;
    FloodCheck check;
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<std::vector<std::uint8_t>> inbox;
    std::size_t delivered = 0, acknowledged = 0;
    bool stop = false;
    std::thread receiver([&] {
      std::unique_lock lock(mutex);
      while (true) {
        arrived.wait(lock, [&] { return stop || !inbox.empty(); });
        if (inbox.empty()) return;
        auto message = std::move(inbox.front());
        inbox.pop_front();
        lock.unlock();
        check.take(message);
        (void)app_lib::term::term_ack("main", terminals, "t", message.size());
        lock.lock();
        acknowledged += message.size();
      }
    });
    const auto opened = app_lib::term::term_open(
        "main", terminals, "t", "/", 24, 80,
        [&](const app_lib::term::Output& o) {
          std::lock_guard lock(mutex);
          if (o.kind != app_lib::term::Output::Kind::data) return true;
          delivered += o.bytes.size();
          most = std::max(most, delivered - acknowledged);
          inbox.emplace_back(o.bytes.begin(), o.bytes.end());
          arrived.notify_one();
          return true;
        },
        true);
    if (!opened) {
      {
        std::lock_guard lock(mutex);
        stop = true;
      }
      arrived.notify_one();
      receiver.join();
      return state.SkipWithError(opened.error().c_str());
    }
    const auto start = Clock::now();
    (void)app_lib::term::term_write("main", terminals, "t",
                                    std::span(reinterpret_cast<const std::uint8_t*>(kFloodLine.data()), kFloodLine.size()));
    const std::string failed = check.wait();
    spent += Clock::now() - start;
    (void)app_lib::term::term_close("main", terminals, "t");
    {
      std::lock_guard lock(mutex);
      stop = true;
    }
    arrived.notify_one();
    receiver.join();
    if (!failed.empty()) return state.SkipWithError(failed.c_str());
  }
  flood_report(state, spent);
  state.counters["unacked MiB"] = static_cast<double>(most) / (1 << 20);
  state.counters["limit MiB"] = static_cast<double>(app_lib::term::kUnacknowledgedLimit) / (1 << 20);
}

void BM_Flood(benchmark::State& state) {
  if (state.range(0) == 0)
    flood_headless(state);
  else
    flood_paced(state);
}
BENCHMARK(BM_Flood)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

constexpr std::size_t kLogBytes = std::size_t{64} << 20;

// 16 logs of 64 MiB of ordinary events, each ending with a token count.
const fs::path& codex_home() {
  static const fs::path home = [] {
    const fs::path dir = temp_dir("jeq-bench-codex");
    remove_at_exit(dir);
    const std::string filler =
        R"({"timestamp":"2025-06-01T09:00:00.000Z","type":"response_item","payload":{"type":"message","content":")" +
        std::string(400, 'x') + "\"}}\n";
    std::string block;
    while (block.size() + filler.size() <= (1 << 20)) block += filler;
    for (int i = 0; i < 16; ++i) {
      const fs::path log = dir / ".codex/sessions/2025/06/01" / ("rollout-" + std::to_string(i) + ".jsonl");
      fs::create_directories(log.parent_path());
      std::ofstream out(log, std::ios::binary);
      const std::string event =
          R"({"timestamp":"2025-06-01T10:00:)" + std::to_string(10 + i) +
          R"(.000Z","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":1}},)"
          R"("rate_limits":{"primary":{"used_percent":12.5,"window_minutes":300,"resets_at":1750000000},)"
          R"("secondary":{"used_percent":40,"window_minutes":10080,"resets_at":1750500000}}}})" "\n";
      std::size_t written = 0;
      // The event a few lines before the end.
      while (written + block.size() + 16384 <= kLogBytes) {
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
        written += block.size();
      }
      while (written + filler.size() + event.size() + 2048 <= kLogBytes) {
        out << filler;
        written += filler.size();
      }
      out << event;
      written += event.size();
      while (written + filler.size() <= kLogBytes) {
        out << filler;
        written += filler.size();
      }
    }
    return dir;
  }();
  return home;
}

void BM_CodexFirstRead(benchmark::State& state) {
  const fs::path& home = codex_home();
  for (auto _ : state) {
    app_lib::usage::Reader reader;
    benchmark::DoNotOptimize(reader.read(home, app_lib::usage::Provider::codex));
  }
}
BENCHMARK(BM_CodexFirstRead)->Unit(benchmark::kMillisecond);

void BM_CodexUnchanged(benchmark::State& state) {
  const fs::path& home = codex_home();
  app_lib::usage::Reader reader;
  reader.read(home, app_lib::usage::Provider::codex);
  for (auto _ : state) benchmark::DoNotOptimize(reader.read(home, app_lib::usage::Provider::codex));
}
BENCHMARK(BM_CodexUnchanged)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
