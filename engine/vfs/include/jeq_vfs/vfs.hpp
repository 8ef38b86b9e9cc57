#pragma once
// The repository snapshot: the text of every Rust source, Cargo.toml and
// Cargo.lock of a tree, keyed by normalised relative path, read once before
// extraction so that nothing downstream touches the file system.
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <ranges>
#include <set>
#include <string>
#include <string_view>

#include "jeq_host/files.hpp"

namespace jeq_vfs {

struct FileEntry {
  std::string text;  // byte for byte as stored: line endings and BOM kept
  // As the file was listed before it was read, when it had been left alone
  // long enough before that to name the text.
  std::optional<jeq_host::Stamp> stamp;
  // Taken over from the earlier snapshot read_dir was given, at this path.
  bool taken_over = false;
};

// Backslashes become "/", then leading "./" and then leading "/" are removed
// repeatedly. Nothing else changes.
std::string normalise(std::string_view path);

// Whether a file at this relative path belongs in a snapshot: a ".rs" file,
// or a "Cargo.toml" / "Cargo.lock" at the root or in any directory below.
bool is_interesting(std::string_view path);

// normalise(dir) without trailing "/" plus one "/", or empty for the root.
std::string under_prefix(std::string_view dir);

struct Vfs {
  std::string root;  // as the caller gave it; invalid UTF-8 shown as U+FFFD
  std::map<std::string, FileEntry, std::less<>> files;
  // Symbolic links below the root that from_dir passed over, by normalised
  // path; never followed, only named when a module declared there is missing.
  std::set<std::string, std::less<>> links;

  Vfs() = default;
  explicit Vfs(std::string root) : root(std::move(root)) {}

  // Adds or replaces the file under normalise(path); no interest test.
  FileEntry& insert(std::string_view path, std::string text, std::optional<jeq_host::Stamp> stamp = std::nullopt);
  // The stored text, lent; nothing when absent.
  std::optional<std::string_view> read(std::string_view path) const;
  // The stored file, lent; null when absent.
  const FileEntry* entry(std::string_view path) const;
  bool contains(std::string_view path) const;

  // Paths of all files below `dir` (every depth), ascending, lent from the
  // snapshot and tested lazily. The empty directory, "/" and "./" give all.
  auto under(std::string_view dir) const {
    return files | std::views::keys |
           std::views::filter([prefix = under_prefix(dir)](const std::string& key) {
             return key.starts_with(prefix);
           }) |
           std::views::transform([](const std::string& key) { return std::string_view(key); });
  }
};

// Whether from_dir leaves a directory of this name unentered.
bool pruned(std::string_view name);

// Reads the tree under `dir` into a snapshot. Never fails: whatever cannot be
// listed or read as UTF-8 is left out. Directories named "target", ".git",
// "node_modules" or starting with ".target" are not entered, symbolic links
// are not followed (except a root that is one), and entries are walked in
// sorted order so that of two paths with one key the later in that order wins.
// Given a spread, the files are read and checked on the threads it lends.
using Spread = std::function<void(std::size_t count, const std::function<void(std::size_t)>& each)>;
Vfs from_dir(std::string_view dir, const Spread& spread = {});

// The same, but a root that cannot be opened as a directory (missing, a file,
// unreadable) fails with "{dir}: {the system's reason}". Given the snapshot
// an earlier read of the same tree made, a file whose stamp is the one it had
// there takes its text over from it instead of being read, marked so; `last`
// is left without those texts.
[[nodiscard]] std::expected<Vfs, std::string> read_dir(std::string_view dir, const Spread& spread = {},
                                                       Vfs* last = nullptr);

}  // namespace jeq_vfs
