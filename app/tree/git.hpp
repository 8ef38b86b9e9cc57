#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace app_lib::tree {

// `git -C root a b c`: its standard output as UTF-8 (invalid bytes replaced),
// trimmed; nothing when git could not start or failed.
std::optional<std::string> git(const std::filesystem::path& root, const std::string& a, const std::string& b,
                               const std::string& c);

}  // namespace app_lib::tree
