#pragma once
// Reading a page call's arguments by key. Every reader answers the value or
// the whole rejection text: "invalid args `{key}` for command `{command}`:
// {why}", where why is the missing-key text, the byte-body text or the JSON
// reader's own message.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/shell.hpp"

namespace app_lib {

using Json = app_shell::Json;

// What a command's handler receives: its name, the call's body and the
// values the shell injects (the calling window's label, the application).
struct Invocation;

namespace args {

template <typename T>
using Read = std::expected<T, std::string>;

[[nodiscard]] Read<std::string> text(const Invocation& in, std::string_view key);
[[nodiscard]] Read<std::optional<std::string>> optional_text(const Invocation& in, std::string_view key);
[[nodiscard]] Read<bool> flag(const Invocation& in, std::string_view key);
[[nodiscard]] Read<std::optional<bool>> optional_flag(const Invocation& in, std::string_view key);
[[nodiscard]] Read<std::uint16_t> count16(const Invocation& in, std::string_view key);
[[nodiscard]] Read<std::uint32_t> count32(const Invocation& in, std::string_view key);
[[nodiscard]] Read<std::vector<std::uint8_t>> bytes(const Invocation& in, std::string_view key);
[[nodiscard]] Read<std::vector<std::string>> texts(const Invocation& in, std::string_view key);
[[nodiscard]] Read<std::map<std::string, std::uint32_t>> score_map(const Invocation& in, std::string_view key);
// Any JSON value, null included; the key must be present.
[[nodiscard]] Read<Json> any(const Invocation& in, std::string_view key);
// An object for a record's own reader; `record` names it in messages.
[[nodiscard]] Read<Json> record(const Invocation& in, std::string_view key, std::string_view record);
[[nodiscard]] Read<app_shell::Channel> channel(const Invocation& in, std::string_view key);

// The JSON reader's message for a value of the wrong kind.
std::string invalid_type(const Json& value, std::string_view expected);

}  // namespace args
}  // namespace app_lib
