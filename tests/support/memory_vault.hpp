/*
 * Keeps one token in memory behind the vault interface, so sign-in code can be tested without an
 * OS keychain. The overridden steps and the look-up for tests share one mutex. A switch that is
 * set makes its step return an error before the token changes, so a failed save or clear leaves
 * the old token in place.
 */
#pragma once
// A vault in memory for tests, with switches that make each step fail.
#include <mutex>

#include "app/account/vault.hpp"

namespace jeq_test {

class MemoryVault final : public app_lib::account::Vault {
 public:
  std::expected<std::optional<app_lib::account::Secret>, std::string> read() override {
    std::lock_guard lock(mutex);
    ++reads;
    if (fail_read) return std::unexpected(std::string("Cannot read the OS keychain. Unlock it and retry."));
    // An empty vault is a successful read holding nothing, which callers can tell from a failed
    // one.
    if (!token) return std::optional<app_lib::account::Secret>();
    return std::optional<app_lib::account::Secret>(app_lib::account::Secret(*token));
  }
  std::expected<void, std::string> save(std::string_view t) override {
    std::lock_guard lock(mutex);
    if (fail_save) return std::unexpected(std::string("Cannot save sign-in in the OS keychain. Unlock it and retry."));
    token = std::string(t);
    return {};
  }
  std::expected<void, std::string> clear() override {
    std::lock_guard lock(mutex);
    ++clears;
    if (fail_clear)
      return std::unexpected(std::string(
          "The session is revoked, but its OS keychain entry could not be removed. Unlock it and retry."));
    token.reset();
    return {};
  }
  // Neither raises reads nor obeys fail_read.
  std::optional<std::string> stored() {
    std::lock_guard lock(mutex);
    return token;
  }

  std::mutex mutex;
  std::optional<std::string> token;
  bool fail_read = false, fail_save = false, fail_clear = false;
  int reads = 0, clears = 0;
};

}  // namespace jeq_test
