#pragma once
// Reading and writing one file of the configuration home.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "app/config/json_io.hpp"

namespace app_lib::config {

// The document in `name` under the home, or nothing when there is no home or
// the file is missing, unreadable, not UTF-8 or not one JSON document.
std::optional<Document> read_home_document(const std::filesystem::path& name);

// put() of `bytes` at `name` under the home; "no home directory" without one.
[[nodiscard]] std::expected<void, std::string> put_home_file(const std::filesystem::path& name, std::string_view bytes);

}  // namespace app_lib::config
