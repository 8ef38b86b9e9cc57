// The Keychain against a real Secret Service: run inside the private D-Bus
// session and keyring of tests/support/keyring-session.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <array>
#include <cstdio>
#include <future>
#include <memory>

#include "app/account/account.hpp"
#include "tests/support/fake_account.hpp"

namespace {

using app_lib::account::Keychain;

std::string run(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::array<char, 256> buf{};
  while (pipe && std::fgets(buf.data(), buf.size(), pipe.get()) != nullptr) out += buf.data();
  return out;
}

const char* kLookup = "secret-tool lookup service jeqapp.desktop account jeqhost-session 2>/dev/null";

int items() {
  const std::string all = run("secret-tool search --all service jeqapp.desktop account jeqhost-session 2>&1");
  int n = 0;
  for (std::size_t at = 0; (at = all.find("secret = ", at)) != std::string::npos; ++at) ++n;
  return n;
}

// Locks every collection through the service's own Lock call.
void lock_all() {
  run("gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets "
      "--method org.freedesktop.Secret.Service.Lock \"['/org/freedesktop/secrets/collection/login']\"");
}

// Opens the login keyring again with its password ("pw" and the line end
// that echo gave it at start), through the daemon's own
// interface for that (the standard Unlock would prompt).
void unlock_all() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  ASSERT_NE(bus, nullptr);
  GVariant* opened = g_dbus_connection_call_sync(
      bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "OpenSession",
      g_variant_new("(sv)", "plain", g_variant_new_string("")), G_VARIANT_TYPE("(vo)"), G_DBUS_CALL_FLAGS_NONE, -1,
      nullptr, &error);
  ASSERT_NE(opened, nullptr);
  GVariant* output = nullptr;
  const char* session = nullptr;
  g_variant_get(opened, "(v&o)", &output, &session);
  GVariant* secret = g_variant_new("(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                                   g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "pw\n", 3, 1), "text/plain");
  GVariant* unlocked = g_dbus_connection_call_sync(
      bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
      "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
      g_variant_new("(o@(oayays))", "/org/freedesktop/secrets/collection/login", secret), nullptr,
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  EXPECT_NE(unlocked, nullptr) << (error ? error->message : "");
  if (unlocked) g_variant_unref(unlocked);
  g_variant_unref(output);
  g_variant_unref(opened);
  g_object_unref(bus);
}

class KeychainTest : public ::testing::Test {
 protected:
  void TearDown() override {
    unlock_all();
    (void)Keychain().clear();
  }
};

TEST_F(KeychainTest, ReadSaveClear) {
  Keychain k;
  auto none = k.read();
  ASSERT_TRUE(none.has_value()) << none.error();
  EXPECT_FALSE(none->has_value());
  EXPECT_TRUE(k.clear().has_value());

  ASSERT_TRUE(k.save("first").has_value());
  ASSERT_TRUE(k.save("second").has_value());
  EXPECT_EQ(items(), 1);
  EXPECT_EQ(run(kLookup), "second");
  auto got = k.read();
  ASSERT_TRUE(got && *got);
  EXPECT_EQ((*got)->view(), "second");

  ASSERT_TRUE(k.clear().has_value());
  EXPECT_EQ(run(kLookup), "");
  EXPECT_FALSE(k.read()->has_value());
}

TEST_F(KeychainTest, AnItemAnotherToolStoredIsTheSameItem) {
  run("printf outside | secret-tool store --label=other service jeqapp.desktop account jeqhost-session");
  Keychain k;
  EXPECT_EQ((*k.read())->view(), "outside");
  ASSERT_TRUE(k.save("ours").has_value());
  EXPECT_EQ(items(), 1);
  EXPECT_EQ(run(kLookup), "ours");
}

TEST_F(KeychainTest, NotUtf8IsUnreadable) {
  run("printf '\\377\\376' | secret-tool store --label=bad service jeqapp.desktop account jeqhost-session");
  EXPECT_EQ(Keychain().read().error(), "Cannot read the OS keychain. Unlock it and retry.");
}

// A locked collection hides its items from a plain lookup; that must not
// read as "signed out" nor clear as "removed".
TEST_F(KeychainTest, ALockedItemIsAFailureNotAnAbsence) {
  Keychain k;
  ASSERT_TRUE(k.save("kept").has_value());
  lock_all();
  EXPECT_EQ(k.read().error(), "Cannot read the OS keychain. Unlock it and retry.");
  EXPECT_EQ(k.clear().error(),
            "The session is revoked, but its OS keychain entry could not be removed. Unlock it and retry.");
  EXPECT_EQ(k.save("new").error(), "Cannot save sign-in in the OS keychain. Unlock it and retry.");
  unlock_all();
  EXPECT_EQ(run(kLookup), "kept");
}

// Without a session bus every operation answers the open message; a child
// of this test runs the isolated case with the bus address pointing nowhere.
TEST(KeychainWithoutService, CannotOpen) {
  const std::string out = run("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent /proc/" + std::to_string(::getpid()) +
                              "/exe --gtest_filter=Isolated.* 2>&1");
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
  EXPECT_EQ(out.find("SKIPPED"), std::string::npos) << out;
}

TEST(Isolated, EveryOperationAnswersTheOpenMessage) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (bus == nullptr || std::string(bus) != "unix:path=/nonexistent") GTEST_SKIP();
  Keychain k;
  const std::string open = "Cannot open the OS keychain. Unlock it and retry.";
  EXPECT_EQ(k.read().error(), open);
  EXPECT_EQ(k.save("x").error(), open);
  EXPECT_EQ(k.clear().error(), open);
}

// A sign-in whose save meets a locked collection: the browser gets the
// failure page and the session is revoked at the service.
TEST_F(KeychainTest, SignInSaveRefusedByALockedCollection) {
  jeq_test::FakeAccount service;
  jeq_test::FakeBrowser browser;
  app_lib::account::Options o;
  o.identity_base = o.web_base = service.base();
  o.opener = [&browser](std::string_view a) { return browser.open(a); };
  auto state = *app_lib::account::AccountState::make(o);
  std::promise<void> ended;
  state->notify_with([&ended] { ended.set_value(); });
  lock_all();
  EXPECT_EQ(app_lib::account::account_start(*state, "main", nullptr).status, app_lib::account::Status::pending);
  ASSERT_EQ(ended.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(state->view(), app_lib::account::View::blank(app_lib::account::Status::signed_out,
                                                         "Cannot save sign-in in the OS keychain. Unlock it and retry."));
  const auto answer = browser.answer();
  ASSERT_TRUE(answer.has_value());
  EXPECT_NE(answer->find("/auth/desktop/failed\r\n"), std::string::npos);
  ASSERT_EQ(service.log("/auth/signout").size(), 1u);
  EXPECT_FALSE(service.live(service.log("/auth/signout").front().authorization.substr(7)));
  unlock_all();
  EXPECT_EQ(run(kLookup), "");
}

}  // namespace
