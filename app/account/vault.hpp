#pragma once
// The store of the installation's one session token. The Keychain is the
// Secret Service (GNOME Keyring and its kin) over libsecret; tests put
// their own Vault in its place.
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/loopback/secret.hpp"

namespace app_lib::account {

using loopback::Secret;

class Vault {
 public:
  virtual ~Vault() = default;
  // The stored token, or none when there is no item.
  [[nodiscard]] virtual std::expected<std::optional<Secret>, std::string> read() = 0;
  // Stores the token as the one item, replacing any other.
  [[nodiscard]] virtual std::expected<void, std::string> save(std::string_view token) = 0;
  // Removes the item; no item counts as removed.
  [[nodiscard]] virtual std::expected<void, std::string> clear() = 0;
};

// The item: service "jeqapp.desktop", account "jeqhost-session", whatever
// schema stored it. Holds nothing between calls.
class Keychain final : public Vault {
 public:
  std::expected<std::optional<Secret>, std::string> read() override;
  std::expected<void, std::string> save(std::string_view token) override;
  std::expected<void, std::string> clear() override;
};

}  // namespace app_lib::account
