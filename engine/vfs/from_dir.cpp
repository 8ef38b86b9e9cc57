// The one place the snapshot touches the file system, through the host.
#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "jeq_vfs/vfs.hpp"
#include "jeq_vfs/utf8.hpp"
#include "jeq_host/dir.hpp"
#include "jeq_host/env.hpp"

namespace jeq_vfs {
namespace {

// A directory being listed, held open so that its children are opened
// relative to it.
struct Level {
  std::shared_ptr<const jeq_host::Dir> dir;
  std::string rel;  // relative to the root, raw bytes
  std::vector<jeq_host::Dir::Entry> entries;
  std::size_t next = 0;
};

// A file found by the walk, read later beside others. Its directory stays
// open until then.
struct Found {
  std::shared_ptr<const jeq_host::Dir> dir;
  std::string name;
  std::string rel;
  FileEntry* last = nullptr;  // the earlier snapshot's file of this key
  std::optional<jeq_host::Stamp> stamp;
  std::optional<std::string> text;
  bool taken_over = false;
};

// A file written again within the file system's tick of a read can keep its
// stamp: only a stamp older than the read by this, in both times, names the
// text read.
constexpr std::chrono::seconds settle{2};

// Reads and checks the files found so far, spread, then adds them in the
// order found, so that of two paths with one key the later still wins. A
// file whose stamp is its earlier one's takes that text over instead.
void take(std::vector<Found>& found, Vfs& vfs, const Spread& spread, std::int64_t settled_before) {
  const auto read = [&](std::size_t i) {
    Found& f = found[i];
    const auto stamp = f.dir->stamp(f.name);
    if (stamp && f.last && f.last->stamp == stamp) {
      f.text = std::move(f.last->text);
      f.taken_over = true;
    } else {
      f.text = f.dir->read(f.name, std::numeric_limits<std::size_t>::max());
      if (f.text && !utf8::valid(*f.text)) f.text.reset();
    }
    if (stamp && std::max(stamp->modified_ns, stamp->changed_ns) < settled_before) f.stamp = stamp;
    f.dir.reset();
  };
  if (spread)
    spread(found.size(), read);
  else
    for (std::size_t i = 0; i < found.size(); ++i) read(i);
  for (Found& f : found)
    if (f.text) vfs.insert(f.rel, std::move(*f.text), f.stamp).taken_over = f.taken_over;
  found.clear();
}

}  // namespace

bool pruned(std::string_view name) {
  const std::string text = utf8::lossy(name);
  return text == "target" || text == ".git" || text == "node_modules" || text.starts_with(".target");
}

Vfs from_dir(std::string_view dir, const Spread& spread) {
  auto vfs = read_dir(dir, spread);
  return vfs ? std::move(*vfs) : Vfs(utf8::lossy(dir));
}

std::expected<Vfs, std::string> read_dir(std::string_view dir, const Spread& spread, Vfs* last) {
  Vfs vfs(utf8::lossy(dir));
  const std::int64_t settled_before =
      std::chrono::duration_cast<std::chrono::nanoseconds>((jeq_host::wall_clock() - settle).time_since_epoch()).count();
  // The root is followed when it is a link; everything below is not, and a
  // directory swapped for a link mid-walk is skipped rather than entered.
  auto root = jeq_host::Dir::open(std::string(dir));
  if (!root) return std::unexpected(utf8::lossy(root.error()));

  // Files wait for their read while their directories stay open; a few
  // hundred directories at a time keep well below the descriptor limit.
  constexpr std::size_t open_dirs = 256;
  std::vector<Found> found;
  std::unordered_set<const FileEntry*> claimed;
  if (last) claimed.reserve(last->files.size());
  std::size_t waiting_dirs = 0;
  const jeq_host::Dir* last_dir = nullptr;

  // Depth first in sorted order, one open directory per level.
  std::vector<Level> levels;
  auto entries = root->list();
  levels.push_back({std::make_shared<const jeq_host::Dir>(std::move(*root)), "", std::move(entries)});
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
      if (auto child = level.dir->child(entry.name)) {
        auto below = child->list();
        levels.push_back({std::make_shared<const jeq_host::Dir>(std::move(*child)), std::move(raw), std::move(below)});
      }
      continue;
    }
    std::string rel = utf8::lossy(raw);
    std::ranges::replace(rel, '\\', '/');
    if (entry.kind == jeq_host::Kind::link) vfs.links.insert(normalise(rel));
    if (entry.kind != jeq_host::Kind::regular) continue;
    if (!is_interesting(rel)) continue;
    if (level.dir.get() != last_dir) {
      last_dir = level.dir.get();
      if (++waiting_dirs > open_dirs) {
        take(found, vfs, spread, settled_before);
        waiting_dirs = 1;
      }
    }
    Found& f = found.emplace_back(level.dir, entry.name, std::move(rel));
    if (!last) continue;
    // Of two paths of one key only the first may take the text over.
    if (const auto it = last->files.find(normalise(f.rel)); it != last->files.end() && claimed.insert(&it->second).second)
      f.last = &it->second;
  }
  take(found, vfs, spread, settled_before);
  return vfs;
}

}  // namespace jeq_vfs
