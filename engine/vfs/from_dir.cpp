// The one place the snapshot touches the file system. POSIX calls only, so
// that wasi-libc serves them in the wasm build (std::filesystem is not there).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "jeq_vfs/vfs.hpp"
#include "jeq_vfs/utf8.hpp"

namespace jeq_vfs {
namespace {

bool pruned(std::string_view name) {
  const std::string text = utf8::lossy(name);
  return text == "target" || text == ".git" || text == "node_modules" || text.starts_with(".target");
}

// Names in the directory, sorted by bytes; nothing when it cannot be listed.
std::vector<std::string> sorted_names(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (const dirent* e = readdir(d)) {
    const std::string_view name(e->d_name);
    if (name != "." && name != "..") names.emplace_back(name);
  }
  closedir(d);
  std::ranges::sort(names);
  return names;
}

std::optional<std::string> read_whole(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> text;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    text.emplace();
    char buf[64 * 1024];
    for (;;) {
      const auto n = ::read(fd, buf, sizeof buf);
      if (n > 0) {
        text->append(buf, static_cast<std::size_t>(n));
      } else if (n == 0) {
        break;
      } else if (errno != EINTR) {
        text.reset();
        break;
      }
    }
  }
  close(fd);
  return text;
}

std::string join(const std::string& dir, std::string_view name) {
  std::string path = dir;
  if (!path.empty() && !path.ends_with('/')) path += '/';
  path += name;
  return path;
}

struct Pending {
  std::string path;  // as opened
  std::string rel;   // relative to the root, raw bytes
};

}  // namespace

Vfs from_dir(std::string_view dir) {
  Vfs vfs(utf8::lossy(dir));
  const std::string root(dir);
  struct stat st {};
  // The root is followed when it is a link; everything below is not.
  if (root.empty() || stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return vfs;

  std::vector<Pending> stack;
  const auto push_children = [&stack](const std::string& path, const std::string& rel) {
    auto names = sorted_names(path);
    // Reversed onto the stack so that they come off in sorted order.
    for (auto it = names.rbegin(); it != names.rend(); ++it)
      stack.push_back({join(path, *it), rel.empty() ? *it : rel + "/" + *it});
  };
  push_children(root, "");

  while (!stack.empty()) {
    const Pending entry = std::move(stack.back());
    stack.pop_back();
    if (lstat(entry.path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      const auto slash = entry.rel.rfind('/');
      const std::string_view name =
          slash == std::string::npos ? std::string_view(entry.rel) : std::string_view(entry.rel).substr(slash + 1);
      if (!pruned(name)) push_children(entry.path, entry.rel);
      continue;
    }
    if (!S_ISREG(st.st_mode)) continue;
    std::string rel = utf8::lossy(entry.rel);
    std::ranges::replace(rel, '\\', '/');
    if (!is_interesting(rel)) continue;
    auto text = read_whole(entry.path);
    if (!text || !utf8::valid(*text)) continue;
    vfs.insert(rel, std::move(*text));
  }
  return vfs;
}

}  // namespace jeq_vfs
