#pragma once
// Looking keys up in a parsed manifest without caring whether they exist or
// have the expected type: a missing key and a key of another type both read
// as nothing. Included only by the manifest reader's own sources.
#include "rust/manifest/toml.hpp"

#include <optional>
#include <string_view>

namespace jeq_rust::manifest::toml_view {

inline const toml::node* get(const toml::node* in, std::string_view key) {
  const toml::table* t = in ? in->as_table() : nullptr;
  return t ? t->get(key) : nullptr;
}

inline const toml::table* table(const toml::node* n) { return n ? n->as_table() : nullptr; }
inline const toml::array* array(const toml::node* n) { return n ? n->as_array() : nullptr; }

inline std::optional<std::string_view> text(const toml::node* n) {
  if (!n || !n->is_string()) return std::nullopt;
  return std::string_view(n->as_string()->get());
}

inline bool is_false(const toml::node* n) { return n && n->is_boolean() && !n->as_boolean()->get(); }
inline bool is_true(const toml::node* n) { return n && n->is_boolean() && n->as_boolean()->get(); }

}  // namespace jeq_rust::manifest::toml_view
