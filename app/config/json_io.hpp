#pragma once
// Reading and writing the JSON files of the configuration home: one document
// per file, duplicated keys noticed (the DOM alone would merge them), and the
// two-space pretty style every file is written in.
#include <nlohmann/json.hpp>

#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace app_lib::config {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

struct Document {
  json value;  // a key given twice keeps its last value
  std::set<std::pair<std::string, std::string>> duplicated;  // (JSON pointer of the object, key)

  bool has_duplicate(std::string_view object_pointer, std::string_view key) const;
};

// Exactly one JSON document, white space allowed after it. Errors are the
// parser's message.
[[nodiscard]] std::expected<Document, std::string> parse_document(std::string_view text);

// The whole file as bytes, read through the engine's bounded, non-blocking
// reader; errors are "{path}: {reason}".
[[nodiscard]] std::expected<std::string, std::string> read_text(const std::filesystem::path& path);

// The pretty style: two-space indent, no final newline; a generic value's
// object members come out in ascending byte order of their keys.
std::string pretty(const json& value);
std::string pretty(const ordered_json& value);

// Compact single-line JSON.
std::string compact(const json& value);

}  // namespace app_lib::config

namespace app_lib::config {

// The same value with its object members in ascending key order, ready to be
// placed inside a record that keeps its own key order.
ordered_json to_ordered(const json& value);

}  // namespace app_lib::config
