#include "app/mcp/notices.hpp"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace app_lib::mcp {
namespace {

constexpr std::uint32_t kEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE |
                                  IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW | IN_ONLYDIR;

class Inotify final : public jeq_mcp::Notices {
 public:
  ~Inotify() override { close_fd(); }

  void watch(const std::vector<std::string>& dirs) override {
    // A fresh descriptor drops the old watches and whatever they queued.
    close_fd();
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    whole_ = fd_ >= 0;
    for (const auto& dir : dirs)
      if (whole_ && inotify_add_watch(fd_, dir.c_str(), kEvents) < 0) whole_ = false;
  }

  bool any() override {
    if (!whole_) return true;
    bool seen = false;
    alignas(inotify_event) char buffer[4096];
    while (true) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n > 0) {
        seen = true;
        continue;
      }
      // The queue ran over, or the descriptor failed: nothing can be ruled out.
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) whole_ = false;
      if (n < 0 && errno == EINTR) continue;
      break;
    }
    return seen || !whole_;
  }

 private:
  void close_fd() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
  bool whole_ = false;  // every directory watched, nothing lost
};

}  // namespace

std::unique_ptr<jeq_mcp::Notices> inotify_notices() { return std::make_unique<Inotify>(); }

}  // namespace app_lib::mcp
