#pragma once
// Walking a folder the way Git sees it: hidden entries included, ".gitignore"
// honoured inside a repository, ".ignore" everywhere, the repository's
// .git/info/exclude and the user's global excludes too, and the ignore files of
// the folder's parents. Links are not followed; only regular files come out.
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string_view>

namespace app_lib::tree {

// `relative` uses "/" between components (the file is root / relative);
// `meta` is its metadata, or null when that could not be read. The folder's
// own .git directory is not walked.
using Visit = std::function<void(std::string_view relative, const struct stat* meta)>;

void walk(const std::filesystem::path& root, const Visit& visit);

}  // namespace app_lib::tree
