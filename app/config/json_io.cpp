/*
 * Moves configuration values between text and JSON values. parse_document goes through a tree,
 * notes repeated keys while the tree is turned into a value, and hands both back; pretty and
 * compact go the other way. to_ordered rebuilds a value for records that keep their own key order.
 */
#include "app/config/json_io.hpp"

#include <jeq_host/files.hpp>
#include <jeq_store/json_tree.hpp>

namespace app_lib::config {

// An exact match on both parts: the pointer must be in escaped form, with "" for the root object.
bool Document::has_duplicate(std::string_view object_pointer, std::string_view key) const {
  return duplicated.contains({std::string(object_pointer), std::string(key)});
}

std::expected<Document, std::string> parse_document(std::string_view text) {
  // Files here are written by people and editors too: a byte-order mark is
  // allowed. What is read may be written back, so nesting is bounded.
  auto tree = jeq_store::parse_json_tree(text, {.byte_order_mark = true});
  if (!tree) return std::unexpected(std::move(tree.error()));
  Document doc;
  // Repeats have to be noted during the conversion, since value keeps one entry per key and no
  // longer shows them.
  doc.value = jeq_store::to_json(*tree, [&doc](std::string_view object, std::string_view key) {
    doc.duplicated.emplace(std::string(object), std::string(key));
  });
  return doc;
}

std::expected<std::string, std::string> read_text(const std::filesystem::path& path) {
  return jeq_host::read_file(path.string(), jeq_host::Follow::links);
}

// Invalid UTF-8 comes out as U+FFFD; the default handler would throw from dump.
std::string pretty(const json& value) { return value.dump(2, ' ', false, json::error_handler_t::replace); }

std::string pretty(const ordered_json& value) {
  return value.dump(2, ' ', false, ordered_json::error_handler_t::replace);
}

std::string compact(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace app_lib::config

namespace app_lib::config {

ordered_json to_ordered(const json& value) {
  switch (value.type()) {
    case json::value_t::object: {
      ordered_json out = ordered_json::object();
      // json iterates its keys in ascending order and ordered_json keeps insertion order, so the
      // result is sorted at each level.
      for (const auto& [k, v] : value.items()) out[k] = to_ordered(v);
      return out;
    }
    case json::value_t::array: {
      ordered_json out = ordered_json::array();
      for (const auto& v : value) out.push_back(to_ordered(v));
      return out;
    }
    case json::value_t::string: return value.get_ref<const std::string&>();
    case json::value_t::boolean: return value.get<bool>();
    // Signed and unsigned are kept apart, as values above 2^63 - 1 would not survive as int64_t.
    case json::value_t::number_integer: return value.get<std::int64_t>();
    case json::value_t::number_unsigned: return value.get<std::uint64_t>();
    case json::value_t::number_float: return value.get<double>();
    case json::value_t::binary: return ordered_json::binary(value.get_binary());
    default: return nullptr;
  }
}

}  // namespace app_lib::config
