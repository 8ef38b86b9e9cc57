#pragma once
// Reading agents' JSON records strictly and lean: only the members a record
// reads are kept, and a member it reads that occurs twice in one object
// voids the whole document (the usual DOM keeps the last silently).
#include <istream>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string_view>

namespace app_lib::usage::strict {

struct Shape;

// A member a record reads: with a shape its object value is read member by
// member again; without one the whole value is kept as it is, where a
// repeated key is no fault and the later value counts.
struct Member {
  std::string_view key;
  const Shape* shape = nullptr;
};

struct Shape {
  std::span<const Member> members;  // at most 64
};

// One JSON value (white space may follow it), with only the shape's members
// kept at every shaped level; none when it is not one JSON value or a read
// member repeats.
std::optional<nlohmann::json> parse(std::string_view text, const Shape& shape);
std::optional<nlohmann::json> parse(std::istream& in, const Shape& shape);

// Type checks for kept values.
bool is_i64(const nlohmann::json& v);
bool is_u64(const nlohmann::json& v);
// Absent, null, or of the kind `ok` accepts.
template <typename Ok>
bool optional_of(const nlohmann::json& object, std::string_view key, Ok ok) {
  auto it = object.find(key);
  return it == object.end() || it->is_null() || ok(*it);
}

}  // namespace app_lib::usage::strict
