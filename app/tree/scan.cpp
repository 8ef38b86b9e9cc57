/*
 * Compares a folder's source files with its Git head. A scan walks the folder and hashes what
 * changed since the last scan, derives the tree id from the sorted result, reads the head, fetches
 * the head's listing and marks each file against it. Two caches shared by the whole process, each
 * under its own lock, hold the blob ids of one root and the listing of one head. The sorted order
 * of the working list matters throughout: both the id and the search for deleted files depend on
 * it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <jeq_host/files.hpp>

#include "app/os/digest/sha1.hpp"
#include "app/os/files/io.hpp"
#include "app/text/utf8.hpp"
#include "app/tree/git.hpp"
#include "app/tree/head.hpp"
#include "app/tree/listing.hpp"
#include "app/tree/source.hpp"
#include "app/tree/tree.hpp"
#include "app/tree/walk.hpp"

namespace app_lib::tree {
namespace {

// The blob ids cover every file, however large.
constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

namespace fs = std::filesystem;

// Seconds and nanoseconds both count, so two writes within one second can still be told apart.
struct Mtime {
  std::int64_t sec = 0;
  std::int64_t nsec = 0;
  bool operator==(const Mtime&) const = default;
};

// What the last scan knew of a file. The blob id is reused only while size and time both match.
struct Seen {
  std::string blob;
  std::optional<Mtime> mtime;
  std::uint64_t size = 0;
};

using SeenMap = std::unordered_map<std::string, Seen>;

// Holds one root at a time, keyed by the path exactly as the caller spelled it; scanning another
// root replaces it.
struct BlobCache {
  std::mutex lock;
  std::optional<std::pair<std::string, SeenMap>> content;
};

// Holds one listing, keyed by the short head. A scan that already has the pointer keeps its
// listing alive when another takes its place here.
struct HeadCache {
  std::mutex lock;
  std::optional<std::pair<std::string, std::shared_ptr<const Listing>>> content;
};

BlobCache& blob_cache() {
  static BlobCache cache;
  return cache;
}

HeadCache& head_cache() {
  static HeadCache cache;
  return cache;
}

struct Working {
  std::string blob;
  std::uint64_t bytes = 0;
};

// The list must be sorted and free of duplicates, or the same files could give different ids. Only
// paths and blob ids go in, so times, branch and head leave the id unchanged.
std::string tree_id(const std::vector<std::pair<std::string, Working>>& listing) {
  digest::Sha1 h;
  for (const auto& [path, w] : listing) {
    h.update(path);
    // The length is given because a plain "\0" literal would convert to an empty view and separate
    // nothing.
    h.update(std::string_view("\0", 1));
    h.update(w.blob);
    h.update("\n");
  }
  return "tree:" + h.hex().substr(0, 16);
}

// Shared, not copied: the listing of a large head is big and never changes.
std::shared_ptr<const Listing> head_listing(const fs::path& root, const std::string& head) {
  {
    // Held just for the lookup, not while git runs. Two threads may therefore both fetch the same
    // listing; the later one simply replaces the earlier.
    std::lock_guard guard(head_cache().lock);
    auto& c = head_cache().content;
    if (c && c->first == head) return c->second;
  }
  auto out = git(root, "ls-tree", "-r", "HEAD");
  if (!out) return nullptr;
  auto parsed = parse_listing(*out);
  // Failures are not cached, so the next scan asks git again.
  if (!parsed) return nullptr;
  auto listing = std::make_shared<const Listing>(std::move(*parsed));
  std::lock_guard guard(head_cache().lock);
  head_cache().content.emplace(head, listing);
  return listing;
}

// The working tree's source files with their blob ids, ascending by path.
// Unchanged files take their ids from the previous scan of the same root.
std::vector<std::pair<std::string, Working>> list_working(const std::string& path) {
  std::vector<std::pair<std::string, Working>> working;
  {
    // Held for the whole walk, so scans in several threads take turns here.
    std::lock_guard guard(blob_cache().lock);
    SeenMap old;
    // With another root `old` stays empty and every file is read.
    if (auto& c = blob_cache().content; c && c->first == path) old = std::move(c->second);
    blob_cache().content.reset();
    // Filled only with files met in this walk, so entries of vanished files drop out with `old`.
    SeenMap fresh;
    fresh.reserve(old.size());

    const fs::path root(path);
    walk(root, [&](std::string_view raw, const struct stat* meta) {
      // The decoded name is for matching and display; the file itself is opened by its raw name
      // further down.
      std::string rel = text::is_utf8(raw) ? std::string(raw) : text::utf8_lossy(raw);
      std::replace(rel.begin(), rel.end(), '\\', '/');
      if (rel.starts_with(".git/") || !is_source(rel)) return;
      std::uint64_t size = 0;
      std::optional<Mtime> mtime;
      if (meta != nullptr) {
        size = static_cast<std::uint64_t>(meta->st_size);
        mtime = Mtime{meta->st_mtim.tv_sec, meta->st_mtim.tv_nsec};
      }
      // An unchanged file moves its cache node over whole: no read, no copy.
      if (auto it = old.find(rel); it != old.end() && it->second.size == size && it->second.mtime == mtime) {
        auto node = old.extract(it);
        working.emplace_back(std::move(rel), Working{node.mapped().blob, node.mapped().size});
        // Comes last because the insert empties the node that the line above still reads.
        fresh.insert(std::move(node));
        return;
      }
      auto bytes = jeq_host::read_file((root / raw).string(), jeq_host::Follow::links, kUnbounded);
      // A file that cannot be read is left out, and so shows as deleted if the head has it.
      if (!bytes) return;
      Seen seen{digest::blob_id(*bytes), mtime, bytes->size()};
      working.emplace_back(rel, Working{seen.blob, seen.size});
      fresh.insert_or_assign(std::move(rel), std::move(seen));
    });
    blob_cache().content.emplace(path, std::move(fresh));
  }
  // The walk's order is not relied on; removing duplicates, `tree_id` and the binary search in
  // `mark_changes` all need this one.
  std::sort(working.begin(), working.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // Two raw names can decode to one text; keep the first, as a map would.
  working.erase(std::unique(working.begin(), working.end(),
                            [](const auto& a, const auto& b) { return a.first == b.first; }),
                working.end());
  return working;
}

// Each working file marked against the head's listing (all "same" without
// one), then the head's files that are gone, with the counts.
void mark_changes(Tree& tree, const std::vector<std::pair<std::string, Working>>& working,
                  const std::shared_ptr<const Listing>& listing) {
  tree.entries.reserve(working.size());
  for (const auto& [rel, w] : working) {
    EntryChange change = EntryChange::same;
    if (listing) {
      // A renamed file has no match under its new path and counts as added; its old path then
      // turns up as deleted below.
      auto it = listing->find(rel);
      if (it == listing->end()) {
        change = EntryChange::added;
        ++tree.added;
      } else if (it->second != w.blob) {
        change = EntryChange::modified;
        ++tree.modified;
      }
    }
    tree.entries.push_back(Entry{rel, w.blob, change, w.bytes});
  }
  if (!listing) return;
  for (const auto& [rel, blob] : *listing) {
    // Finds the first working path not below `rel`; the file is present only if that path equals
    // it.
    auto at = std::lower_bound(working.begin(), working.end(), rel,
                               [](const auto& a, const std::string& b) { return a.first < b; });
    bool present = at != working.end() && at->first == rel;
    if (present) continue;
    tree.entries.push_back(Entry{rel, std::nullopt, EntryChange::deleted, 0});
    ++tree.deleted;
  }
  // Deleted files were appended after the working ones, so the entries are put back in path order.
  std::sort(tree.entries.begin(), tree.entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
}

}  // namespace

std::expected<Tree, std::string> scan(const std::string& path) {
  std::error_code ec;
  // With an error code a missing or inaccessible path gives false instead of an exception, and so
  // the same message.
  if (!fs::is_directory(path, ec)) return std::unexpected(path + " is not a folder");
  auto start = std::chrono::steady_clock::now();

  const auto working = list_working(path);
  Tree tree;
  tree.root = path;
  tree.id = tree_id(working);
  Head head = read_head(path);
  tree.head = head.head;
  tree.branch = head.branch;
  std::shared_ptr<const Listing> listing;
  // Without a head there is nothing to list, and the pointer stays null.
  if (tree.head) listing = head_listing(path, *tree.head);
  mark_changes(tree, working, listing);
  // Without a listing the counts are zero as well, so the pointer is tested too: a folder that
  // could not be compared is not called clean.
  tree.clean = listing != nullptr && tree.added == 0 && tree.modified == 0 && tree.deleted == 0;
  tree.ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  return tree;
}

void forget() {
  {
    std::lock_guard guard(blob_cache().lock);
    blob_cache().content.reset();
  }
  // Taken after the first lock has been released, so the two are not held together.
  std::lock_guard guard(head_cache().lock);
  head_cache().content.reset();
}

}  // namespace app_lib::tree
