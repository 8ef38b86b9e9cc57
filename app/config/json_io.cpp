#include "app/config/json_io.hpp"

#include <jeq_host/files.hpp>

#include "app/os/files/io.hpp"

#include <cstring>
#include <vector>

namespace app_lib::config {
namespace {

std::string pointer_token(std::string_view key) {
  std::string out;
  for (char c : key) {
    if (c == '~') out += "~0";
    else if (c == '/') out += "~1";
    else out.push_back(c);
  }
  return out;
}

// Builds the DOM like nlohmann's own parser and notes every key an object
// receives twice.
class Builder : public nlohmann::json_sax<json> {
 public:
  explicit Builder(Document& doc) : doc_(doc) {}

  bool null() override { return put(json(nullptr)); }
  bool boolean(bool v) override { return put(json(v)); }
  bool number_integer(number_integer_t v) override { return put(json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(json(v)); }
  bool string(string_t& v) override { return put(json(v)); }
  bool binary(binary_t& v) override { return put(json::binary(v)); }

  bool start_object(std::size_t) override {
    json* slot = place(json::object());
    frames_.push_back({slot, std::move(pending_token_), {}, 0, true});
    return true;
  }
  bool key(string_t& k) override {
    Frame& f = frames_.back();
    if (f.value->contains(k)) doc_.duplicated.emplace(pointer(), k);
    f.key = k;
    return true;
  }
  bool end_object() override {
    frames_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    json* slot = place(json::array());
    frames_.push_back({slot, std::move(pending_token_), {}, 0, false});
    return true;
  }
  bool end_array() override {
    frames_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    error_ = ex.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  struct Frame {
    json* value;
    std::string token;  // this container's own pointer token
    std::string key;    // the key whose value comes next (objects)
    std::size_t index;  // the next element's index (arrays)
    bool object;
  };

  std::string pointer() const {
    std::string out;
    for (std::size_t i = 1; i < frames_.size(); ++i) out += "/" + frames_[i].token;
    return out;
  }

  json* place(json v) {
    if (frames_.empty()) {
      doc_.value = std::move(v);
      return &doc_.value;
    }
    Frame& f = frames_.back();
    if (f.object) {
      pending_token_ = pointer_token(f.key);
      json& slot = (*f.value)[f.key];
      slot = std::move(v);
      return &slot;
    }
    pending_token_ = std::to_string(f.index++);
    f.value->push_back(std::move(v));
    return &f.value->back();
  }

  bool put(json v) {
    place(std::move(v));
    return true;
  }

  Document& doc_;
  std::vector<Frame> frames_;
  std::string pending_token_;
  std::string error_;
};

}  // namespace

bool Document::has_duplicate(std::string_view object_pointer, std::string_view key) const {
  return duplicated.contains({std::string(object_pointer), std::string(key)});
}

std::expected<Document, std::string> parse_document(std::string_view text) {
  Document doc;
  Builder builder(doc);
  bool ok = json::sax_parse(text, &builder, json::input_format_t::json, true);
  if (!ok) {
    if (!builder.error().empty()) return std::unexpected(builder.error());
    return std::unexpected(std::string("not a JSON document"));
  }
  return doc;
}

std::expected<std::string, std::string> read_text(const std::filesystem::path& path) {
  return jeq_host::read_file(path.string(), jeq_host::Follow::links);
}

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
    case json::value_t::number_integer: return value.get<std::int64_t>();
    case json::value_t::number_unsigned: return value.get<std::uint64_t>();
    case json::value_t::number_float: return value.get<double>();
    case json::value_t::binary: return ordered_json::binary(value.get_binary());
    default: return nullptr;
  }
}

}  // namespace app_lib::config
