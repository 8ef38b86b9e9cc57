#pragma once
// Reading the metadata value without caring whether a key exists or has the
// expected type: a missing or ill-typed key reads as nothing.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace jeq_rust::extract::metadata_view {

inline const nlohmann::json* key(const nlohmann::json& v, std::string_view k) {
  if (!v.is_object()) return nullptr;
  const auto it = v.find(k);
  return it == v.end() ? nullptr : &*it;
}

inline const std::string* text(const nlohmann::json* v) {
  return v && v->is_string() ? v->get_ptr<const std::string*>() : nullptr;
}

inline const nlohmann::json& array_or_empty(const nlohmann::json* v) {
  static const nlohmann::json empty = nlohmann::json::array();
  return v && v->is_array() ? *v : empty;
}

inline bool holds_text(const nlohmann::json* array, std::string_view t) {
  for (const auto& e : array_or_empty(array))
    if (e.is_string() && e.get_ref<const std::string&>() == t) return true;
  return false;
}

// The crate map's key for a package name: '-' read as '_'.
inline std::string crate_key(std::string_view name) {
  std::string s(name);
  for (char& c : s)
    if (c == '-') c = '_';
  return s;
}

}  // namespace jeq_rust::extract::metadata_view
