/*
 * Checks how the account state behaves while no sign-in is running, with an in-memory vault in
 * place of the keychain.
 */
#include "app/account/account.hpp"

#include <gtest/gtest.h>

#include "tests/support/memory_vault.hpp"

namespace {

using app_lib::account::AccountState;
using app_lib::account::Options;

std::shared_ptr<AccountState> made() {
  Options o;
  o.vault = std::make_shared<jeq_test::MemoryVault>();
  auto state = AccountState::make(o);
  EXPECT_TRUE(state.has_value());
  return *state;
}

TEST(AccountState, StartsSignedOutAndCancelWithoutAFlowChangesNothing) {
  auto state = made();
  EXPECT_EQ(app_lib::account::to_text(app_lib::account::account_poll(*state)),
            R"({"status":"signed_out","awaiting_browser":false,"identity":null,"repos":null,"repos_error":null,"error":null})");
  // The error text serves as a marker: a cancel that got past its ownership check would blank the
  // view and raise the generation.
  state->error("Earlier failure.");
  const std::string window = "main";
  EXPECT_EQ(app_lib::account::account_cancel(*state, window).error, "Earlier failure.");
  state->cancel(nullptr);
  EXPECT_EQ(state->view().error, "Earlier failure.");
  EXPECT_EQ(state->generation(), 0u);
}

TEST(AccountState, OpenBrowserNeedsTheWindowsFlow) {
  auto state = made();
  // This opener would succeed, so the error can only come from the absence of a flow.
  auto got = app_lib::account::account_open_browser(*state, "main", [](std::string_view) { return true; });
  EXPECT_EQ(got.error(), "Start sign-in first.");
}

TEST(AccountStateDeathTest, ASecondNotifierStopsTheProcess) {
  auto state = made();
  state->notify_with([] {});
  // The second call aborts in a child process, whose stderr is matched against the text.
  EXPECT_DEATH(state->notify_with([] {}), "account notifier already installed");
}

}  // namespace
