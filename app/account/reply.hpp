#pragma once
// Strict readers of the account service's replies. Bodies carry secrets,
// so the reader keeps every string it decodes in wiped storage, and it keeps
// repeated keys so that a reply giving a listed key twice can be refused.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/account/view.hpp"
#include "app/loopback/secret.hpp"

namespace app_lib::account {

using loopback::Secret;

struct Me {
  bool signed_in = false;
  std::optional<Identity> identity;
};

// Each answers nothing when the body is not one JSON value of the record's
// form, followed by nothing but white space.
std::optional<Secret> read_token(std::string_view body);
std::optional<Me> read_me(std::string_view body);
std::optional<std::vector<Repo>> read_repos(std::string_view body);

}  // namespace app_lib::account
