#pragma once
// A JSON value parsed with object members kept as written, duplicates
// included, so that a reader can tell a key given twice: the fact-stream
// record reader refuses one, the desktop's configuration files note one.
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "jeq_schema/text.hpp"

namespace jeq_store {

struct JsonTree {
  enum class Type { Null, Bool, Int, Uint, Real, String, Array, Object };
  Type type = Type::Null;
  bool boolean = false;
  std::int64_t integer = 0;
  std::uint64_t unsigned_integer = 0;
  double real = 0;
  std::string string;
  std::vector<JsonTree> items;                              // Array
  std::vector<std::pair<std::string, JsonTree>> members;    // Object, in order

  JsonTree() = default;
  JsonTree(const JsonTree&) = default;
  JsonTree& operator=(const JsonTree&) = default;
  JsonTree(JsonTree&&) noexcept = default;
  JsonTree& operator=(JsonTree&& other) noexcept;
  // Takes nested values apart level by level, so deep nesting does not recurse.
  ~JsonTree();
};

struct JsonTreeOptions {
  // Arrays and objects nested deeper than this make the text unreadable.
  std::size_t max_depth = jeq_schema::json_depth_limit;
  // nlohmann skips a leading byte-order mark; a fact-stream line must not
  // start with one, a file written by an editor may.
  bool byte_order_mark = false;
};

// Exactly one JSON value, surrounded only by JSON white space. The error is
// the parser's message, "nested too deeply" or "byte-order mark".
[[nodiscard]] std::expected<JsonTree, std::string> parse_json_tree(std::string_view text,
                                                                   const JsonTreeOptions& options = {});

// Told of each key an object receives again: the JSON pointer of the object
// ("" for the top, "/a~1b/0" below) and the key.
using OnDuplicate = std::function<void(std::string_view object_pointer, std::string_view key)>;

// The value as a JSON value; of duplicate object keys the later one wins.
nlohmann::json to_json(const JsonTree& tree, const OnDuplicate& on_duplicate = {});

}  // namespace jeq_store
