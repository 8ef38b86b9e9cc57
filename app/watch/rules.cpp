/*
 * Decides whether a change can matter to a scan by walking its path down from the root and asking
 * the ignore matchers at each level. relevant and worth_watching both end in that walk; relevant
 * first drops cached matchers the event may have outdated, and the walk loads what it needs again.
 * The cache in Rules is changed without a lock, so calls on one Rules must not overlap.
 */
#include "app/watch/rules.hpp"

#include <spdlog/spdlog.h>

#include <vector>

namespace app_lib::watch {
namespace {

namespace fs = std::filesystem;
using ignore::Matcher;
using ignore::Verdict;

bool under(const fs::path& base, const fs::path& path) { return ignore::relative_to(base, path).has_value(); }

// Whether the path, relative to the root, may change a scan.
bool path_relevant(Rules& rules, const fs::path& path, bool folder_hint) {
  auto rel = ignore::relative_to(rules.root, path);
  if (!rel) return false;
  // Tested before .git is refused, and for the root's own folder only: vendor/x/.git/HEAD is
  // refused below.
  if (*rel == ".git/HEAD") return true;
  std::vector<std::string> parts;
  for (const auto& part : fs::path(*rel)) {
    if (part.empty()) continue;
    if (part == ".git") return false;
    parts.push_back(part.string());
  }
  fs::path current = rules.root;
  std::vector<fs::path> visited;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    rules.load(current);
    visited.push_back(current);
    current /= parts[i];
    bool is_dir = i + 1 < parts.size() || folder_hint;
    if (!is_dir) {
      std::error_code ec;
      is_dir = fs::is_directory(current, ec);
    }
    Verdict v = Verdict::none;
    // The nearest directory is asked first, and every .ignore before any .gitignore; a verdict
    // other than none ends the search. With *.rs in the root's .gitignore and !keep.rs in
    // sub/.ignore, sub/keep.rs stays relevant.
    for (auto it = visited.rbegin(); it != visited.rend() && v == Verdict::none; ++it) {
      v = rules.dirs[it->string()].first.match_path(current, is_dir);
    }
    for (auto it = visited.rbegin(); it != visited.rend() && v == Verdict::none; ++it) {
      v = rules.dirs[it->string()].second.match_path(current, is_dir);
    }
    if (v == Verdict::none) v = rules.excludes.match_path(current, is_dir);
    // One ignored ancestor settles it: with target/ ignored, target/debug/x.rs ends at target.
    if (v == Verdict::ignore) return false;
  }
  return true;
}

}  // namespace

Rules Rules::for_root(const fs::path& root) {
  Rules rules;
  rules.root = root;
  auto loaded = Matcher::from_file(root, root / ".git" / "info" / "exclude");
  if (loaded.error) spdlog::warn("Could not read repository excludes: {}", *loaded.error);
  rules.excludes = std::move(loaded.matcher);
  rules.load(root);
  return rules;
}

void Rules::load(const fs::path& directory) {
  std::string key = directory.string();
  if (dirs.contains(key)) return;
  auto read = [&](const char* name) {
    fs::path file = directory / name;
    auto loaded = Matcher::from_file(directory, file);
    if (loaded.error) spdlog::warn("Could not read {}: {}", file.string(), *loaded.error);
    return std::move(loaded.matcher);
  };
  Matcher ignore_file = read(".ignore");
  Matcher gitignore = read(".gitignore");
  dirs.emplace(std::move(key), std::make_pair(std::move(ignore_file), std::move(gitignore)));
}

bool worth_watching(Rules& rules, const fs::path& directory) {
  auto rel = ignore::relative_to(rules.root, directory);
  if (!rel) return false;
  if (*rel == ".git") return true;
  return path_relevant(rules, directory, true);
}

bool relevant(Rules& rules, const Event& event) {
  if (event.kind == Event::Kind::access) return false;
  for (const auto& path : event.paths) {
    // Entries below go too, since the name may come to stand for another directory with other
    // rules.
    if (event.kind == Event::Kind::rename || event.kind == Event::Kind::remove) {
      std::erase_if(rules.dirs, [&](const auto& entry) { return under(path, fs::path(entry.first)); });
    }
    if (under(rules.root, path) && (path.filename() == ".ignore" || path.filename() == ".gitignore")) {
      rules.dirs.erase(path.parent_path().string());
    }
  }
  // A removed folder is no longer on disk to ask, so the event must say that gen was one for the
  // pattern gen/ to match.
  bool folder_hint = event.folder && (event.kind == Event::Kind::create || event.kind == Event::Kind::remove);
  if (event.rescan) return true;
  for (const auto& path : event.paths) {
    if (path_relevant(rules, path, folder_hint)) return true;
  }
  return false;
}

}  // namespace app_lib::watch
