#pragma once
// The source files of the Git head with their blob ids, from `git ls-tree -r HEAD`.
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace app_lib::tree {

using Listing = std::map<std::string, std::string>;  // path -> blob id

// Parses ls-tree output; a malformed line makes the whole listing unavailable.
std::optional<Listing> parse_listing(std::string_view output);

}  // namespace app_lib::tree
