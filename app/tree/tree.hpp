#pragma once
// A scan of a folder's source files with their Git blob ids, compared with the
// files of the Git head. Its id keys the score cache.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace app_lib::tree {

enum class EntryChange { added, modified, deleted, same };

struct Entry {
  std::string path;
  std::optional<std::string> blob;  // none for a deleted entry
  EntryChange change = EntryChange::same;
  std::uint64_t bytes = 0;
};

struct Tree {
  std::string root;  // as the caller gave it
  std::string id;    // "tree:" and 16 hex digits
  std::optional<std::string> head;
  std::optional<std::string> branch;
  std::vector<Entry> entries;
  std::uint64_t added = 0;
  std::uint64_t modified = 0;
  std::uint64_t deleted = 0;
  bool clean = false;
  std::uint64_t ms = 0;
};

nlohmann::ordered_json to_json(const Tree& tree);

// Scans `path` (not made canonical). Rescans of unchanged files reuse their
// cached blob ids by size and modification time.
[[nodiscard]] std::expected<Tree, std::string> scan(const std::string& path);

// Empties the blob cache and the head-listing cache.
void forget();

// The "scan_tree" command: forget first when fresh.
[[nodiscard]] std::expected<Tree, std::string> scan_tree(const std::string& path, bool fresh);

}  // namespace app_lib::tree
