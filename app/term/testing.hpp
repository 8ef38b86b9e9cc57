#pragma once
// Test support for terminal sessions: a delivery that collects what the
// reader thread sends, and looks at the processes a shell left.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/term/term.hpp"

namespace term_testing {

using app_lib::term::Output;

class Collector {
 public:
  app_lib::term::Deliver deliver() {
    return [this](const Output& o) {
      std::lock_guard lock(mutex_);
      kinds_.push_back(o.kind);
      if (o.kind == Output::Kind::data) text_.append(o.bytes.begin(), o.bytes.end());
      if (o.kind == Output::Kind::error) error_ = o.text;
      changed_.notify_all();
      return accept_.load();
    };
  }
  // Waits, also for what shows outside the output, looking again every
  // 20 ms (20 s at most, so that a broken session fails rather than hangs).
  bool wait_for(const std::function<bool(const std::string& text)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::unique_lock lock(mutex_);
    while (!done(text_)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      changed_.wait_for(lock, std::chrono::milliseconds(20));
    }
    return true;
  }
  bool wait_text(const std::string& s) {
    return wait_for([&](const std::string& t) { return t.find(s) != std::string::npos; });
  }
  bool wait_end() {
    return wait_for([&](const std::string&) { return ends_locked() > 0; });
  }
  int ends() {
    std::lock_guard lock(mutex_);
    return ends_locked();
  }
  bool end_is_last() {
    std::lock_guard lock(mutex_);
    return !kinds_.empty() && kinds_.back() == Output::Kind::end;
  }
  std::string text() {
    std::lock_guard lock(mutex_);
    return text_;
  }
  std::string error() {
    std::lock_guard lock(mutex_);
    return error_;
  }
  void refuse() { accept_ = false; }

 private:
  int ends_locked() const { return static_cast<int>(std::count(kinds_.begin(), kinds_.end(), Output::Kind::end)); }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Output::Kind> kinds_;
  std::string text_;
  std::string error_;
  std::atomic<bool> accept_{true};
};

// Runs `work` on a thread of its own and says whether it ended within 20 s,
// so that a call that blocks fails the test instead of hanging it.
inline bool ends_soon(std::function<void()> work) {
  auto done = std::make_shared<std::promise<void>>();
  std::thread([work = std::move(work), done] {
    work();
    done->set_value();
  }).detach();
  return done->get_future().wait_for(std::chrono::seconds(20)) == std::future_status::ready;
}

// The state letter of a process ('Z' once it has ended unreaped), or 0.
inline char state_of(pid_t pid) {
  // read(2), not a stream: a process that ends between the open and the
  // read fails it with ESRCH, which a file stream throws on.
  std::string stat;
  if (const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
    char buffer[1024];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) stat.assign(buffer, static_cast<std::size_t>(n));
    ::close(fd);
  }
  const auto paren = stat.rfind(')');
  return paren == std::string::npos || paren + 2 >= stat.size() ? 0 : stat[paren + 2];
}

// Processes still running in session `sid`, from /proc.
inline std::vector<pid_t> in_session(pid_t sid) {
  std::vector<pid_t> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t p = std::stoi(name);
    if (::getsid(p) == sid && state_of(p) != 'Z' && state_of(p) != 0) out.push_back(p);
  }
  return out;
}

// Processes of session `sid` once those just killed have died: a SIGKILL is
// delivered after kill() returns, so allow the kernel a moment.
inline std::vector<pid_t> in_session_settled(pid_t sid) {
  std::vector<pid_t> left = in_session(sid);
  for (int attempt = 0; attempt < 200 && !left.empty(); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    left = in_session(sid);
  }
  return left;
}

// What each open descriptor of a process points at.
inline std::vector<std::string> descriptors(pid_t pid) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
    out.push_back(std::filesystem::read_symlink(entry.path(), ec).string());
  return out;
}

// Runs a command line and answers its standard output.
inline std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
  }
  return out;
}

}  // namespace term_testing
