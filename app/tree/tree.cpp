/*
 * Turns a scan result into JSON and runs the scan command, optionally with emptied caches.
 */
#include "app/tree/tree.hpp"

namespace app_lib::tree {
namespace {

const char* change_word(EntryChange c) {
  switch (c) {
    case EntryChange::added: return "added";
    case EntryChange::modified: return "modified";
    case EntryChange::deleted: return "deleted";
    case EntryChange::same: break;
  }
  return "same";
}

}  // namespace

// The ordered type keeps members in the order they are set, so moving a line here changes the
// output.
nlohmann::ordered_json to_json(const Tree& t) {
  using oj = nlohmann::ordered_json;
  oj entries = oj::array();
  for (const auto& e : t.entries) {
    oj entry = oj::object();
    entry["path"] = e.path;
    // Both arms are wrapped in oj because a string and nullptr share no type for the conditional.
    entry["blob"] = e.blob ? oj(*e.blob) : oj(nullptr);
    entry["change"] = change_word(e.change);
    entry["bytes"] = e.bytes;
    entries.push_back(std::move(entry));
  }
  oj out = oj::object();
  out["root"] = t.root;
  out["id"] = t.id;
  out["head"] = t.head ? oj(*t.head) : oj(nullptr);
  out["branch"] = t.branch ? oj(*t.branch) : oj(nullptr);
  out["entries"] = std::move(entries);
  out["added"] = t.added;
  out["modified"] = t.modified;
  out["deleted"] = t.deleted;
  out["clean"] = t.clean;
  out["ms"] = t.ms;
  return out;
}

std::expected<Tree, std::string> scan_tree(const std::string& path, bool fresh) {
  // Must come before scan, which would otherwise reuse cached blob ids.
  if (fresh) forget();
  return scan(path);
}

}  // namespace app_lib::tree
