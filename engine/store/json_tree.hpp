#pragma once
// A JSON value parsed with object members kept as written, duplicates
// included, so that the record reader can tell a key given twice.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace jeq_store::facts {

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
};

// Arrays and objects nested this deep or deeper make the text unreadable.
inline constexpr int max_depth = 128;

// Exactly one JSON value, surrounded only by JSON white space.
std::optional<JsonTree> parse_json_tree(std::string_view text);

// The value as a JSON value; of duplicate object keys the later one wins.
nlohmann::json to_json(const JsonTree& tree);

}  // namespace jeq_store::facts
