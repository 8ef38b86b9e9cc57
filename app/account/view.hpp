#pragma once
// What the page sees of the account: one view, written as compact JSON
// with its keys in declaration order and every key present.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace app_lib::account {

enum class Status { signed_out, pending, expired, signed_in, unavailable };

struct Identity {
  std::uint64_t account = 0;
  std::optional<std::string> login, name, avatar;
  bool operator==(const Identity&) const = default;
};

struct Repo {
  std::string owner, name, host;
  std::uint64_t installation = 0;
  std::string selection;
  bool operator==(const Repo&) const = default;
};

struct View {
  Status status = Status::signed_out;
  bool awaiting_browser = false;
  std::optional<Identity> identity;
  std::optional<std::vector<Repo>> repos;
  std::optional<std::string> repos_error;
  std::optional<std::string> error;
  bool operator==(const View&) const = default;

  static View blank(Status status, std::optional<std::string> error = std::nullopt) {
    View v;
    v.status = status;
    v.error = std::move(error);
    return v;
  }
};

const char* status_name(Status status);
// The view as an ordered JSON object.
nlohmann::ordered_json to_json(const View& view);
// The page's text of a view: compact, keys in order.
std::string to_text(const View& view);

}  // namespace app_lib::account
