/*
 * Reads the arguments of a page's command call into C++ values, or gives the text with which the
 * call is refused. The readers for single keys go through read or read_optional, which find the
 * value with lookup and pass it to a converter. A converter says only what is wrong with the
 * value; read adds the key and the command around it. A required reader refuses an absent key,
 * while an optional one takes absent and null alike as nothing.
 */
#include "args.hpp"

#include <fmt/format.h>

#include <limits>

#include "commands.hpp"

namespace app_lib::args {
namespace {

std::string rejection(const Invocation& in, std::string_view key, std::string_view why) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, in.command, why);
}

// The value under key; nothing when absent. A byte body fails every key.
[[nodiscard]] Read<const Json*> lookup(const Invocation& in, std::string_view key) {
  // This comes before the search for the key, so even an optional argument is refused for a byte
  // body.
  if (in.body.raw)
    return std::unexpected(rejection(
        in, key,
        fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", in.command, key)));
  // A body that is an array or null simply has no keys: [["path", "/r"]] ends as a missing path,
  // not as a pair. The pointer returned below points into the invocation and is valid only as long
  // as its body is.
  if (!in.body.value.is_object()) return nullptr;
  auto it = in.body.value.find(key);
  return it == in.body.value.end() ? nullptr : &*it;
}

// Only absence is refused here. A key that is present with null passes and is left to the
// converter, which gives for example: invalid type: null, expected a string.
[[nodiscard]] Read<const Json*> required(const Invocation& in, std::string_view key) {
  auto found = lookup(in, key);
  if (found && *found == nullptr)
    return std::unexpected(rejection(in, key, fmt::format("command {} missing required key {}", in.command, key)));
  return found;
}

std::string shown(const Json& v) {
  switch (v.type()) {
    // dump adds the quotes and escapes; the replace handler substitutes invalid UTF-8, where the
    // default would throw while an error is being reported.
    case Json::value_t::string: return fmt::format("string {}", v.dump(-1, ' ', false, Json::error_handler_t::replace));
    case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    // Kept apart from the signed case so that values above the signed range are not printed as
    // negative.
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", v.dump());
    case Json::value_t::null: return "null";
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

// An unsigned integer no larger than max, or the reader's message.
[[nodiscard]] Read<std::uint64_t> whole(const Json& v, std::uint64_t max, std::string_view expected) {
  // The JSON parser stores whole numbers from 0 up as unsigned. With a max of 65535, 65535 passes
  // and 70000 gives: invalid value: integer `70000`, expected u16.
  if (v.is_number_unsigned()) {
    if (v.get<std::uint64_t>() <= max) return v.get<std::uint64_t>();
    return std::unexpected(fmt::format("invalid value: {}, expected {}", shown(v), expected));
  }
  // Unsigned numbers have returned by now, so this catches signed ones such as -1. They are a
  // wrong value; 24.5 falls through and is a wrong type.
  if (v.is_number_integer())
    return std::unexpected(fmt::format("invalid value: {}, expected {}", shown(v), expected));
  return std::unexpected(invalid_type(v, expected));
}

// After required succeeds the inner pointer is not null, so convert can be given the value itself.
template <typename T, typename F>
[[nodiscard]] Read<T> read(const Invocation& in, std::string_view key, F convert) {
  auto found = required(in, key);
  if (!found) return std::unexpected(found.error());
  Read<T> value = convert(**found);
  if (!value) return std::unexpected(rejection(in, key, value.error()));
  return value;
}

// A value of the wrong type is still an error; it is not treated as absent.
template <typename T, typename F>
[[nodiscard]] Read<std::optional<T>> read_optional(const Invocation& in, std::string_view key, F convert) {
  auto found = lookup(in, key);
  if (!found) return std::unexpected(found.error());
  if (*found == nullptr || (*found)->is_null()) return std::optional<T>();
  Read<T> value = convert(**found);
  if (!value) return std::unexpected(rejection(in, key, value.error()));
  return std::optional<T>(std::move(*value));
}

[[nodiscard]] Read<std::string> as_text(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  return std::unexpected(invalid_type(v, "a string"));
}

// Nothing is converted: neither 1 nor "true" counts as a boolean.
[[nodiscard]] Read<bool> as_flag(const Json& v) {
  if (v.is_boolean()) return v.get<bool>();
  return std::unexpected(invalid_type(v, "a boolean"));
}

}  // namespace

std::string invalid_type(const Json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", shown(value), expected);
}

Read<std::string> text(const Invocation& in, std::string_view key) { return read<std::string>(in, key, as_text); }

Read<std::optional<std::string>> optional_text(const Invocation& in, std::string_view key) {
  return read_optional<std::string>(in, key, as_text);
}

Read<bool> flag(const Invocation& in, std::string_view key) { return read<bool>(in, key, as_flag); }

Read<std::optional<bool>> optional_flag(const Invocation& in, std::string_view key) {
  return read_optional<bool>(in, key, as_flag);
}

namespace {

// The limit comes from T, so the cast cannot lose anything; type is only the name shown in the
// message and must match T.
template <typename T>
[[nodiscard]] Read<T> count(const Invocation& in, std::string_view key, const char* type) {
  return read<T>(in, key, [type](const Json& v) -> Read<T> {
    auto n = whole(v, std::numeric_limits<T>::max(), type);
    if (!n) return std::unexpected(n.error());
    return static_cast<T>(*n);
  });
}

}  // namespace

Read<std::uint16_t> count16(const Invocation& in, std::string_view key) {
  return count<std::uint16_t>(in, key, "u16");
}

Read<std::uint32_t> count32(const Invocation& in, std::string_view key) {
  return count<std::uint32_t>(in, key, "u32");
}

// The first bad element ends the reading and no partial list is returned: [1, 256] fails on 256.
// An empty array is valid.
Read<std::vector<std::uint8_t>> bytes(const Invocation& in, std::string_view key) {
  return read<std::vector<std::uint8_t>>(in, key, [](const Json& v) -> Read<std::vector<std::uint8_t>> {
    if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
    std::vector<std::uint8_t> out;
    out.reserve(v.size());
    for (const auto& b : v) {
      auto n = whole(b, 255, "u8");
      if (!n) return std::unexpected(n.error());
      out.push_back(static_cast<std::uint8_t>(*n));
    }
    return out;
  });
}

Read<std::vector<std::string>> texts(const Invocation& in, std::string_view key) {
  return read<std::vector<std::string>>(in, key, [](const Json& v) -> Read<std::vector<std::string>> {
    if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
    std::vector<std::string> out;
    for (const auto& t : v) {
      auto s = as_text(t);
      if (!s) return std::unexpected(s.error());
      out.push_back(std::move(*s));
    }
    return out;
  });
}

// Names are taken as they come and only the numbers are checked; an empty object gives an empty
// map.
Read<std::map<std::string, std::uint32_t>> score_map(const Invocation& in, std::string_view key) {
  using Map = std::map<std::string, std::uint32_t>;
  return read<Map>(in, key, [](const Json& v) -> Read<Map> {
    if (!v.is_object()) return std::unexpected(invalid_type(v, "a map"));
    Map out;
    for (auto it = v.begin(); it != v.end(); ++it) {
      auto n = whole(it.value(), std::numeric_limits<std::uint32_t>::max(), "u32");
      if (!n) return std::unexpected(n.error());
      out.emplace(it.key(), static_cast<std::uint32_t>(*n));
    }
    return out;
  });
}

// Any value will do, null included; only an absent key is refused.
Read<Json> any(const Invocation& in, std::string_view key) {
  return read<Json>(in, key, [](const Json& v) -> Read<Json> { return v; });
}

// Checks just that the value is an object. Its fields are left to the caller, and the record's
// name serves only the message.
Read<Json> record(const Invocation& in, std::string_view key, std::string_view record) {
  return read<Json>(in, key, [record](const Json& v) -> Read<Json> {
    if (v.is_object()) return v;
    return std::unexpected(invalid_type(v, fmt::format("struct {}", record)));
  });
}

// The type is checked before the application, so "x" is refused as not being a channel even when
// there is no application. The channel is made for the window that sent the call.
Read<app_shell::Channel> channel(const Invocation& in, std::string_view key) {
  return read<app_shell::Channel>(in, key, [&in](const Json& v) -> Read<app_shell::Channel> {
    if (!v.is_object()) return std::unexpected(invalid_type(v, "a channel"));
    if (!in.app) return std::unexpected(std::string("no application to send to"));
    return in.app->channel(in.window, v);
  });
}

}  // namespace app_lib::args
