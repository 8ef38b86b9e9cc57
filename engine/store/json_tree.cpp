#include "json_tree.hpp"

namespace jeq_store::facts {
namespace {

using json = nlohmann::json;

// Builds a JsonTree from nlohmann's SAX events; refuses nesting past the limit.
class TreeBuilder {
 public:
  JsonTree root;

  bool null() { return put(JsonTree{}); }
  bool boolean(bool v) {
    JsonTree t;
    t.type = JsonTree::Type::Bool;
    t.boolean = v;
    return put(std::move(t));
  }
  bool number_integer(json::number_integer_t v) {
    JsonTree t;
    t.type = JsonTree::Type::Int;
    t.integer = v;
    return put(std::move(t));
  }
  bool number_unsigned(json::number_unsigned_t v) {
    JsonTree t;
    t.type = JsonTree::Type::Uint;
    t.unsigned_integer = v;
    return put(std::move(t));
  }
  bool number_float(json::number_float_t v, const json::string_t&) {
    JsonTree t;
    t.type = JsonTree::Type::Real;
    t.real = v;
    return put(std::move(t));
  }
  bool string(json::string_t& v) {
    JsonTree t;
    t.type = JsonTree::Type::String;
    t.string = std::move(v);
    return put(std::move(t));
  }
  bool binary(json::binary_t&) { return false; }
  bool start_object(std::size_t) { return open(JsonTree::Type::Object); }
  bool key(json::string_t& k) {
    pending_key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(JsonTree::Type::Array); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  // Places a finished value into the open container (or as the root) and
  // returns where it now lives.
  JsonTree* place(JsonTree value) {
    if (stack_.empty()) {
      root = std::move(value);
      return &root;
    }
    JsonTree& parent = *stack_.back();
    if (parent.type == JsonTree::Type::Array) {
      parent.items.push_back(std::move(value));
      return &parent.items.back();
    }
    parent.members.emplace_back(std::move(pending_key_), std::move(value));
    return &parent.members.back().second;
  }
  bool put(JsonTree value) {
    place(std::move(value));
    return true;
  }
  bool open(JsonTree::Type type) {
    if (static_cast<int>(stack_.size()) + 1 >= max_depth) return false;
    JsonTree t;
    t.type = type;
    // Children are appended to the container through this pointer; it stays
    // valid because a container is only ever appended to while it is open
    // and its parent is not touched until it closes.
    stack_.push_back(place(std::move(t)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  std::vector<JsonTree*> stack_;
  std::string pending_key_;
};

}  // namespace

std::optional<JsonTree> parse_json_tree(std::string_view text) {
  // nlohmann skips a leading byte-order mark; in a stream line it is not white space.
  if (text.starts_with("\xef\xbb\xbf")) return std::nullopt;
  TreeBuilder builder;
  if (!json::sax_parse(text, &builder, json::input_format_t::json, true, false)) return std::nullopt;
  return std::move(builder.root);
}

json to_json(const JsonTree& tree) {
  switch (tree.type) {
    case JsonTree::Type::Null: return nullptr;
    case JsonTree::Type::Bool: return tree.boolean;
    case JsonTree::Type::Int: return tree.integer;
    case JsonTree::Type::Uint: return tree.unsigned_integer;
    case JsonTree::Type::Real: return tree.real;
    case JsonTree::Type::String: return tree.string;
    case JsonTree::Type::Array: {
      json out = json::array();
      for (const auto& item : tree.items) out.push_back(to_json(item));
      return out;
    }
    case JsonTree::Type::Object: {
      json out = json::object();
      for (const auto& [key, value] : tree.members) out[key] = to_json(value);
      return out;
    }
  }
  return nullptr;
}

}  // namespace jeq_store::facts
