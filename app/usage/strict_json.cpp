/*
 * Parses JSON by events and builds only the part of the document that a shape asks for. The
 * library's parser calls the handler, which keeps a stack with one frame per open container,
 * except that everything below a dropped container shares a single frame. key() decides what
 * becomes of the next value, and place() or open() carries that out when the value arrives. A
 * callback that returns false stops the parse, and the caller then gets no document at all. A
 * handler serves one parse, since take() moves the result out.
 */
#include "strict_json.hpp"

#include <cstdint>
#include <limits>
#include <vector>

#include "jeq_schema/text.hpp"

namespace app_lib::usage::strict {
namespace {

using nlohmann::json;

class Handler {
 public:
  explicit Handler(const Shape& root) : root_shape_(root) {}

  bool null() { return scalar(json(nullptr)); }
  bool boolean(bool b) { return scalar(json(b)); }
  bool number_integer(json::number_integer_t n) { return scalar(json(n)); }
  bool number_unsigned(json::number_unsigned_t n) { return scalar(json(n)); }
  bool number_float(json::number_float_t n, const json::string_t&) { return scalar(json(n)); }
  bool string(json::string_t& s) { return scalar(json(std::move(s))); }
  bool binary(json::binary_t&) { return false; }

  // Kept values are copied and written back: nesting is bounded at every level.
  bool start_object(std::size_t) { return ++levels_ <= jeq_schema::json_depth_limit && open(json::object()); }
  // Levels are counted for dropped containers too, so the limit holds for the document and not
  // just for what is kept.
  bool start_array(std::size_t) { return ++levels_ <= jeq_schema::json_depth_limit && open(json::array()); }
  bool end_object() { return --levels_, close(); }
  bool end_array() { return --levels_, close(); }

  bool key(json::string_t& k) {
    Frame& top = stack_.back();
    if (top.kind == Kind::skip) return true;
    if (top.kind == Kind::build) {
      top.key = std::move(k);
      return true;
    }
    // Starting from drop keeps an unread key from inheriting the choice made for the key before
    // it.
    top.next = Next::drop;
    const auto& members = top.shape->members;
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (members[i].key != k) continue;
      // Each member owns one bit, which is why a shape may have at most 64. In {"a":1,"a":2} the
      // first "a" sets its bit, the second finds it set, and the parse ends.
      const std::uint64_t bit = std::uint64_t{1} << i;
      if (top.seen & bit) return false;
      top.seen |= bit;
      top.next = members[i].shape ? Next::shaped : Next::whole;
      top.next_shape = members[i].shape;
      top.key = std::move(k);
      break;
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  json take() { return std::move(root_); }

 private:
  // A shaped frame filters its keys, a build frame keeps everything, and a skip frame discards
  // everything until its container ends.
  enum class Kind { shaped, build, skip };
  enum class Next { drop, shaped, whole };
  struct Frame {
    Kind kind;
    json* target = nullptr;
    const Shape* shape = nullptr;
    std::uint64_t seen = 0;
    Next next = Next::drop;
    const Shape* next_shape = nullptr;
    std::string key{};
    // Used by skip frames only: how many dropped containers are open.
    int depth = 0;
  };

  // Puts a value where the top frame wants its next one; null when dropped.
  json* place(json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Frame& top = stack_.back();
    switch (top.kind) {
      case Kind::skip:
        return nullptr;
      case Kind::shaped:
        if (top.next == Next::drop) return nullptr;
        // The pointer stays valid while the child is open, because only the top frame is written
        // to and the parent changes again only after the child has closed.
        return &((*top.target)[top.key] = std::move(value));
      case Kind::build:
        // Assignment lets a repeated key overwrite the earlier value, so {"k":1,"k":[2]} kept
        // whole ends as {"k":[2]}.
        if (top.target->is_object()) return &((*top.target)[top.key] = std::move(value));
        top.target->push_back(std::move(value));
        return &top.target->back();
    }
    return nullptr;
  }

  bool scalar(json value) {
    place(std::move(value));
    return true;
  }

  bool open(json container) {
    const bool object = container.is_object();
    // Nested containers only raise the count. For a dropped {"big":[1,2]} it goes 1, 2, back to 1
    // and then 0, when the frame is popped.
    if (!stack_.empty() && stack_.back().kind == Kind::skip) {
      ++stack_.back().depth;
      return true;
    }
    // What the value is read as: the shape of its member, or kept whole.
    const Shape* shape = nullptr;
    bool whole = false;
    if (stack_.empty()) {
      shape = &root_shape_;
    } else if (stack_.back().kind == Kind::build) {
      whole = true;
    } else if (stack_.back().next == Next::shaped) {
      shape = stack_.back().next_shape;
    } else if (stack_.back().next == Next::whole) {
      whole = true;
    }
    // The choice above must be made first, because place() may be followed by a push that changes
    // which frame is on top.
    json* target = place(std::move(container));
    if (target == nullptr) {
      stack_.push_back({Kind::skip, nullptr, nullptr, 0, Next::drop, nullptr, {}, 1});
    } else if (whole) {
      stack_.push_back({Kind::build, target});
    } else if (object) {
      stack_.push_back({Kind::shaped, target, shape});
    } else {
      // An array where a record is wanted: its kind is all that matters.
      stack_.push_back({Kind::skip, nullptr, nullptr, 0, Next::drop, nullptr, {}, 1});
    }
    return true;
  }

  bool close() {
    Frame& top = stack_.back();
    if (top.kind == Kind::skip && --top.depth > 0) return true;
    stack_.pop_back();
    return true;
  }

  const Shape& root_shape_;
  std::size_t levels_ = 0;
  json root_;
  std::vector<Frame> stack_;
};

template <typename Input>
std::optional<json> run(Input&& input, const Shape& shape) {
  Handler handler(shape);
  // The last argument demands that the input end after the one value, so a second document behind
  // the first is refused.
  if (!json::sax_parse(std::forward<Input>(input), &handler, json::input_format_t::json, true)) return std::nullopt;
  return handler.take();
}

}  // namespace

std::optional<json> parse(std::string_view text, const Shape& shape) { return run(text, shape); }

std::optional<json> parse(std::istream& in, const Shape& shape) { return run(in, shape); }

bool is_i64(const json& v) {
  // An unsigned number also reports itself as an integer, so its size has to be checked against
  // the signed maximum.
  return v.is_number_integer() &&
         (!v.is_number_unsigned() ||
          v.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
}

// A non-negative number may still be stored as signed, for instance when built from a C++ int, and
// is accepted by its value.
bool is_u64(const json& v) { return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0); }

}  // namespace app_lib::usage::strict
