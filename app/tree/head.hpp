#pragma once
// The checked-out branch and short head of a repository, read from .git/HEAD
// and its loose ref, with git's rev-parse as the fallback for packed refs.
#include <filesystem>
#include <optional>
#include <string>

namespace app_lib::tree {

struct Head {
  std::optional<std::string> head;    // 8 hex digits, normally
  std::optional<std::string> branch;  // none when detached or unknown
};

Head read_head(const std::filesystem::path& root);

// Whether a ref named in .git/HEAD may be read as a file: relative, under
// "refs/", without "." or ".." components.
bool safe_ref(std::string_view ref);

}  // namespace app_lib::tree
