/*
 * Turns the kernel's inotify records into Events for one directory tree. start sets the first
 * watches on the caller's thread, then hands the State to an event thread, where run polls, reads
 * and passes each record to deliver. dirs and watched must change together; they need no lock,
 * because the event thread starts only after the first add_tree and is their sole user from then
 * on. close wakes and joins that thread before State closes the descriptors.
 */
#include "app/watch/inotify.hpp"

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace app_lib::watch {
namespace {

namespace fs = std::filesystem;

// IN_ONLYDIR and IN_DONT_FOLLOW make a path that has become a file or a link fail with ENOTDIR,
// which add_tree expects. No access or open bit is set, so plain reads raise no event.
constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                           IN_DELETE_SELF | IN_DONT_FOLLOW | IN_ONLYDIR | IN_EXCL_UNLINK;

std::string error_text(int err) { return std::strerror(err); }

std::string limit_text(const fs::path& dir) {
  return dir.string() + ": cannot be watched: the limit of watches (fs.inotify.max_user_watches) is reached";
}

bool ignore_file(const fs::path& path) { return path.filename() == ".gitignore" || path.filename() == ".ignore"; }

}  // namespace

struct Inotify::State {
  int fd = -1;
  int wake = -1;
  Handler handler;
  Options options;
  std::unordered_map<int, fs::path> dirs;  // watch descriptor -> directory
  std::unordered_set<std::string> watched;  // the directories of dirs
  bool failed = false;
  std::thread thread;
  bool closed = false;

  ~State() {
    if (fd >= 0) ::close(fd);
    if (wake >= 0) ::close(wake);
  }

  // Watches `dir` and every wanted directory below it, links not followed. A
  // directory below that vanished meanwhile is no fault; one that cannot be
  // watched is.
  [[nodiscard]] std::expected<void, std::string> add_tree(const fs::path& dir, bool top = false) {
    // A directory already watched passes even at the limit, as inotify_add_watch then returns its
    // existing descriptor. With max_watches 2, the root and a fit and b is refused.
    if (!watched.contains(dir.string()) && watched.size() >= options.max_watches)
      return std::unexpected(limit_text(dir));
    int wd = inotify_add_watch(fd, dir.c_str(), kMask);
    if (wd < 0) {
      if (errno == ENOSPC) return std::unexpected(limit_text(dir));
      if (!top && (errno == ENOENT || errno == ENOTDIR)) return {};
      return std::unexpected(dir.string() + ": " + error_text(errno));
    }
    // The kernel returns the same descriptor for the same directory under another path; the old
    // path must leave watched or it would still count towards the limit.
    if (auto old = dirs.find(wd); old != dirs.end()) watched.erase(old->second.string());
    dirs[wd] = dir;
    watched.insert(dir.string());
    // Listed only after the watch is set: a subdirectory made in between appears in the listing or
    // as an event, while the other order could miss it.
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return {};
    std::vector<fs::path> subdirs;
    while (dirent* e = ::readdir(d)) {
      std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      bool is_dir = e->d_type == DT_DIR;
      // Some file systems leave the type unknown; symlink_status does not follow links, so a link
      // to a directory stays out here too.
      if (e->d_type == DT_UNKNOWN) {
        std::error_code ec;
        is_dir = fs::symlink_status(dir / name, ec).type() == fs::file_type::directory;
      }
      if (is_dir && (!options.wanted || options.wanted(dir / name))) subdirs.push_back(dir / name);
    }
    ::closedir(d);
    for (const auto& sub : subdirs)
      if (auto added = add_tree(sub); !added) return added;
    return {};
  }

  // Watches what appeared; when that fails the handler hears it and the
  // watch ends rather than go on in part.
  void extend(const fs::path& dir) {
    if (failed) return;
    if (auto added = add_tree(dir); !added) {
      failed = true;
      handler(std::unexpected(added.error()));
    }
  }

  // A watch stays with a directory when it moves and would go on reporting the old path, so the
  // whole subtree is dropped. The slash in the prefix keeps a/bc when a/b is forgotten.
  void forget_tree(const fs::path& dir) {
    const std::string prefix = dir.string() + "/";
    for (auto it = dirs.begin(); it != dirs.end();) {
      const std::string p = it->second.string();
      if (p == dir.string() || p.starts_with(prefix)) {
        inotify_rm_watch(fd, it->first);
        watched.erase(p);
        it = dirs.erase(it);
      } else {
        ++it;
      }
    }
  }

  void deliver(const inotify_event& ev) {
    if (ev.mask & IN_Q_OVERFLOW) {
      Event e;
      e.rescan = true;
      handler(e);
      return;
    }
    if (ev.mask & IN_IGNORED) {
      if (auto gone = dirs.find(ev.wd); gone != dirs.end()) {
        watched.erase(gone->second.string());
        dirs.erase(gone);
      }
      return;
    }
    auto at = dirs.find(ev.wd);
    // Records queued before forget_tree dropped their watch still arrive and are skipped here.
    if (at == dirs.end()) return;
    fs::path path = ev.len > 0 && ev.name[0] != '\0' ? at->second / ev.name : at->second;
    bool is_dir = (ev.mask & IN_ISDIR) != 0;
    Event e;
    e.paths.push_back(path);
    bool grew = false;
    if (ev.mask & IN_CREATE) {
      e.kind = Event::Kind::create;
      e.folder = is_dir;
      grew = is_dir;
    } else if (ev.mask & (IN_DELETE | IN_DELETE_SELF)) {
      e.kind = Event::Kind::remove;
      e.folder = is_dir || (ev.mask & IN_DELETE_SELF);
    } else if (ev.mask & IN_MOVED_FROM) {
      e.kind = Event::Kind::rename;
      if (is_dir) forget_tree(path);
    } else if (ev.mask & IN_MOVED_TO) {
      e.kind = Event::Kind::rename;
      grew = is_dir;
    } else if (ev.mask & (IN_MODIFY | IN_ATTRIB)) {
      e.kind = Event::Kind::modify;
    } else {
      return;
    }
    // The handler first: it keeps the rules that say which directories are wanted.
    handler(e);
    // add_tree also lists the new directory, so a child made before its watch was set, such as
    // deeper in new/deeper, is still found.
    if (grew && (!options.wanted || options.wanted(path))) extend(path);
    // A changed ignore file may let a directory in that was left unwatched.
    else if (!is_dir && e.kind != Event::Kind::remove && ignore_file(path)) extend(path.parent_path());
  }

  void run() {
    alignas(inotify_event) char buf[64 * 1024];
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    for (;;) {
      int n = ::poll(fds, 2, -1);
      if (n < 0) {
        if (errno == EINTR) continue;
        handler(std::unexpected(error_text(errno)));
        return;
      }
      // Checked before the queue, so close takes effect even with events waiting.
      if (fds[1].revents != 0) return;
      if ((fds[0].revents & POLLIN) == 0) continue;
      ssize_t len = ::read(fd, buf, sizeof buf);
      if (len < 0) {
        if (errno == EAGAIN || errno == EINTR) continue;
        handler(std::unexpected(error_text(errno)));
        return;
      }
      // Stops at a failure, so the handler hears nothing after its final error.
      for (ssize_t off = 0; off < len && !failed;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
        deliver(*ev);
        // Records vary in length: a 16-byte header with a 16-byte name field moves on by 32.
        off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      }
      if (failed) return;
    }
  }
};

Inotify::Inotify(std::unique_ptr<State> state) : state_(std::move(state)) {}

Inotify::~Inotify() { close(); }

std::expected<std::unique_ptr<Inotify>, std::string> Inotify::start(const fs::path& root, Handler handler,
                                                                    Options options) {
  auto state = std::make_unique<State>();
  state->handler = std::move(handler);
  state->options = std::move(options);
  state->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (state->fd < 0) return std::unexpected(error_text(errno));
  state->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state->wake < 0) return std::unexpected(error_text(errno));
  if (auto added = state->add_tree(root, true); !added) return std::unexpected(added.error());
  State* raw = state.get();
  try {
    state->thread = std::thread([raw] { raw->run(); });
  } catch (const std::system_error& e) {
    return std::unexpected(std::string(e.what()));
  }
  return std::unique_ptr<Inotify>(new Inotify(std::move(state)));
}

// Must not run on the handler's thread, which would then join itself. The eventfd is never read,
// so the wake-up stays visible however late run polls.
void Inotify::close() {
  if (!state_ || state_->closed) return;
  state_->closed = true;
  uint64_t one = 1;
  (void)!::write(state_->wake, &one, sizeof one);
  if (state_->thread.joinable()) state_->thread.join();
}

}  // namespace app_lib::watch
