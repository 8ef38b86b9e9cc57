#pragma once
// One file-system change as the recursive watcher reports it.
#include <filesystem>
#include <vector>

namespace app_lib::watch {

struct Event {
  enum class Kind { access, create, remove, rename, modify, other };
  Kind kind = Kind::other;
  bool folder = false;                       // create and remove: the entry is a directory
  std::vector<std::filesystem::path> paths;  // absolute and canonical
  bool rescan = false;                       // the system lost events
};

}  // namespace app_lib::watch
