#include "jeq_store/json_tree.hpp"

namespace jeq_store {
namespace {

using json = nlohmann::json;

// Builds a JsonTree from nlohmann's SAX events; refuses nesting past the limit.
class TreeBuilder {
 public:
  explicit TreeBuilder(std::size_t max_depth) : max_depth_(max_depth) {}

  JsonTree root;
  std::string error;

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
  bool binary(json::binary_t&) {
    error = "binary values are not JSON";
    return false;
  }
  bool start_object(std::size_t) { return open(JsonTree::Type::Object); }
  bool key(json::string_t& k) {
    pending_key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(JsonTree::Type::Array); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error = e.what();
    return false;
  }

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
    if (stack_.size() >= max_depth_) {
      error = "nested too deeply";
      return false;
    }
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

  std::size_t max_depth_;
  std::vector<JsonTree*> stack_;
  std::string pending_key_;
};

bool nested(const JsonTree& t) { return !t.items.empty() || !t.members.empty(); }

// Moves the nested values of `t` to `pending`, leaving only flat ones behind.
void detach(JsonTree& t, std::vector<JsonTree>& pending) {
  for (auto& item : t.items)
    if (nested(item)) pending.push_back(std::move(item));
  for (auto& member : t.members)
    if (nested(member.second)) pending.push_back(std::move(member.second));
}

std::string pointer_token(std::string_view key) {
  std::string out;
  for (char c : key) {
    if (c == '~') out += "~0";
    else if (c == '/') out += "~1";
    else out.push_back(c);
  }
  return out;
}

}  // namespace

JsonTree& JsonTree::operator=(JsonTree&& other) noexcept {
  // What this held leaves with `other`, whose destructor takes it apart.
  std::swap(type, other.type);
  std::swap(boolean, other.boolean);
  std::swap(integer, other.integer);
  std::swap(unsigned_integer, other.unsigned_integer);
  std::swap(real, other.real);
  string.swap(other.string);
  items.swap(other.items);
  members.swap(other.members);
  return *this;
}

JsonTree::~JsonTree() {
  if (!nested(*this)) return;
  std::vector<JsonTree> pending;
  detach(*this, pending);
  while (!pending.empty()) {
    JsonTree next = std::move(pending.back());
    pending.pop_back();
    detach(next, pending);
  }
}

std::expected<JsonTree, std::string> parse_json_tree(std::string_view text, const JsonTreeOptions& options) {
  if (!options.byte_order_mark && text.starts_with("\xef\xbb\xbf")) return std::unexpected(std::string("byte-order mark"));
  TreeBuilder builder(options.max_depth);
  if (!json::sax_parse(text, &builder, json::input_format_t::json, true, false)) {
    if (builder.error.empty()) return std::unexpected(std::string("not a JSON document"));
    return std::unexpected(std::move(builder.error));
  }
  return std::move(builder.root);
}

json to_json(const JsonTree& tree, const OnDuplicate& on_duplicate) {
  // Depth first in text order, without recursion: a container's members are
  // placed from a frame of its own, so a later key given twice replaces the
  // earlier value whole, as a streaming parser would.
  struct Frame {
    const JsonTree* node;
    json* out;
    std::size_t next;
    std::string token;  // this container's own pointer token
  };
  std::vector<Frame> frames;
  const auto start = [&frames](const JsonTree& value, json& slot, std::string token) {
    switch (value.type) {
      case JsonTree::Type::Null: slot = nullptr; return;
      case JsonTree::Type::Bool: slot = value.boolean; return;
      case JsonTree::Type::Int: slot = value.integer; return;
      case JsonTree::Type::Uint: slot = value.unsigned_integer; return;
      case JsonTree::Type::Real: slot = value.real; return;
      case JsonTree::Type::String: slot = value.string; return;
      case JsonTree::Type::Array: slot = json::array(); break;
      case JsonTree::Type::Object: slot = json::object(); break;
    }
    if (nested(value)) frames.push_back({&value, &slot, 0, std::move(token)});
  };
  const auto pointer = [&frames] {
    std::string out;
    for (std::size_t i = 1; i < frames.size(); ++i) out += "/" + frames[i].token;
    return out;
  };

  json out;
  start(tree, out, {});
  while (!frames.empty()) {
    Frame& frame = frames.back();
    const JsonTree& node = *frame.node;
    if (node.type == JsonTree::Type::Array) {
      if (frame.next == node.items.size()) {
        frames.pop_back();
        continue;
      }
      const std::size_t i = frame.next++;
      // The slot stays put: nothing joins this array until its frame is back on top.
      frame.out->push_back(nullptr);
      start(node.items[i], frame.out->back(), on_duplicate ? std::to_string(i) : std::string());
    } else {
      if (frame.next == node.members.size()) {
        frames.pop_back();
        continue;
      }
      const auto& [key, value] = node.members[frame.next++];
      if (on_duplicate && frame.out->contains(key)) on_duplicate(pointer(), key);
      start(value, (*frame.out)[key], on_duplicate ? pointer_token(key) : std::string());
    }
  }
  return out;
}

}  // namespace jeq_store
