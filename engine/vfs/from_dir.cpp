// The one place the snapshot touches the file system, through the host.
#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "jeq_vfs/vfs.hpp"
#include "jeq_vfs/utf8.hpp"
#include "jeq_host/dir.hpp"

namespace jeq_vfs {
namespace {

// A directory being listed, held open so that its children are opened
// relative to it.
struct Level {
  jeq_host::Dir dir;
  std::string rel;  // relative to the root, raw bytes
  std::vector<jeq_host::Dir::Entry> entries;
  std::size_t next = 0;
};

}  // namespace

bool pruned(std::string_view name) {
  const std::string text = utf8::lossy(name);
  return text == "target" || text == ".git" || text == "node_modules" || text.starts_with(".target");
}

Vfs from_dir(std::string_view dir) {
  auto vfs = read_dir(dir);
  return vfs ? std::move(*vfs) : Vfs(utf8::lossy(dir));
}

std::expected<Vfs, std::string> read_dir(std::string_view dir) {
  Vfs vfs(utf8::lossy(dir));
  // The root is followed when it is a link; everything below is not, and a
  // directory swapped for a link mid-walk is skipped rather than entered.
  auto root = jeq_host::Dir::open(std::string(dir));
  if (!root) return std::unexpected(utf8::lossy(root.error()));

  // Depth first in sorted order, one open directory per level.
  std::vector<Level> levels;
  auto entries = root->list();
  levels.push_back({std::move(*root), "", std::move(entries)});
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.entries.size()) {
      levels.pop_back();
      continue;
    }
    const auto& entry = level.entries[level.next++];
    std::string raw = level.rel.empty() ? entry.name : level.rel + "/" + entry.name;
    if (entry.kind == jeq_host::Kind::directory) {
      if (pruned(entry.name)) continue;
      if (auto child = level.dir.child(entry.name)) {
        auto below = child->list();
        levels.push_back({std::move(*child), std::move(raw), std::move(below)});
      }
      continue;
    }
    std::string rel = utf8::lossy(raw);
    std::ranges::replace(rel, '\\', '/');
    if (entry.kind == jeq_host::Kind::link) vfs.links.insert(normalise(rel));
    if (entry.kind != jeq_host::Kind::regular) continue;
    if (!is_interesting(rel)) continue;
    auto text = level.dir.read(entry.name, std::numeric_limits<std::size_t>::max());
    if (!text || !utf8::valid(*text)) continue;
    vfs.insert(rel, std::move(*text));
  }
  return vfs;
}

}  // namespace jeq_vfs
