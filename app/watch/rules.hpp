#pragma once
// The ignore rules of a watched folder and the decision whether one event can
// change a scan. Owned and used by the event handler alone.
#include <filesystem>
#include <string>
#include <unordered_map>
#include <utility>

#include "app/ignore/matcher.hpp"
#include "app/watch/event.hpp"

namespace app_lib::watch {

struct Rules {
  std::filesystem::path root;  // canonical
  ignore::Matcher excludes;    // the repository's .git/info/exclude
  // directory -> (its .ignore, its .gitignore), loaded on first need
  std::unordered_map<std::string, std::pair<ignore::Matcher, ignore::Matcher>> dirs;

  // Rules for `root` with its excludes and its own directory loaded.
  static Rules for_root(const std::filesystem::path& root);
  void load(const std::filesystem::path& directory);
};

// Updates the cached rules for the event and tells whether it is relevant:
// whether the debounce thread should hear of it.
bool relevant(Rules& rules, const Event& event);

// Whether a change below the directory can ever be relevant, so that it is
// worth a watch: Git's folder itself (for .git/HEAD) but nothing inside it,
// and no directory the ignore rules exclude.
bool worth_watching(Rules& rules, const std::filesystem::path& directory);

}  // namespace app_lib::watch
