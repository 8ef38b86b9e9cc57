/*
 * Drives the account client against a fake service and checks the errors it returns, the view it
 * leaves and the requests the service logged. A Client bundles the fake, an in-memory vault and
 * the account state; its wait() runs one coroutine to the end on the state's pool, so the tests
 * read as straight calls. Faults set on a path decide what the fake replies there, which is how
 * the tables walk through statuses and bodies.
 */
#include <gtest/gtest.h>

#include <httplib.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <filesystem>

#include "app/account/account.hpp"
#include "app/loopback/loopback.hpp"
#include "tests/support/fake_account.hpp"
#include "tests/support/memory_vault.hpp"

namespace {

using app_lib::account::AccountState;
using app_lib::account::Options;
using app_lib::account::Secret;
using app_lib::account::Status;
using app_lib::account::View;
using jeq_test::Fault;
using jeq_test::FakeAccount;

// Written out rather than taken from the header, so that a change to a message shows up here.
const std::string kReach = "Cannot reach jeq. Check your connection and retry.";
const std::string kUnreadable = "jeq returned an unreadable response. Please retry.";
const std::string kInvalid = "jeq returned an invalid session. Please retry.";
const std::string kNoAccount = "jeq did not return the account. Please retry.";

// Member order matters: the state is released first, which joins its pool while the service and
// the vault still exist.
struct Client {
  FakeAccount service;
  std::shared_ptr<jeq_test::MemoryVault> vault = std::make_shared<jeq_test::MemoryVault>();
  std::shared_ptr<AccountState> state;
  explicit Client(std::optional<jeq_test::Tls> tls = std::nullopt, bool trust = true) : service(tls) {
    Options o;
    // Both bases point at the one fake, so the /auth and /api paths end up in the same log.
    o.identity_base = o.web_base = service.base();
    o.vault = vault;
    // Without trust the bundle stays empty, and the client falls back on the system's trust store.
    if (tls && trust) o.ca_bundle = tls->ca.string();
    state = *AccountState::make(o);
  }
  template <typename T>
  T wait(asio::awaitable<T> a) {
    return asio::co_spawn(state->executor(), std::move(a), asio::use_future).get();
  }
  std::pair<app_lib::account::Result<Secret>, bool> exchange(const std::string& code, const std::string& verifier) {
    bool answered = false;
    // The coroutine writes answered by reference, which works because wait() does not return
    // before the coroutine has ended.
    auto got = wait(state->complete_flow(Secret(code), Secret(verifier), answered));
    return {std::move(got), answered};
  }
};

TEST(AccountClient, TokenExchangeChecksTheProofAndTheReply) {
  Client c;
  // A real round: the sign-in page gets the challenge, the exchange the verifier.
  const std::string verifier(43, 'v');
  httplib::Client page(c.service.base());
  auto redirect = page.Get(("/auth/desktop?port=50000&state=s&challenge=" + app_lib::loopback::challenge(verifier)).c_str());
  ASSERT_TRUE(redirect && redirect->status == 302);
  const std::string location = redirect->get_header_value("Location");
  // Skips the five characters of "code=" and takes the rest, so the code has to be the last
  // parameter.
  const std::string code = location.substr(location.find("code=") + 5);
  // The wrong verifier comes first and the same code is used again afterwards, so a failed proof
  // must not use the code up.
  auto [wrong, wrong_answered] = c.exchange(code, std::string(43, 'w'));
  EXPECT_EQ(wrong.error(), "jeq returned HTTP 400. Please retry.");
  EXPECT_TRUE(wrong_answered);
  auto [right, right_answered] = c.exchange(code, verifier);
  ASSERT_TRUE(right.has_value()) << right.error();
  EXPECT_TRUE(c.service.live(std::string(right->view())));
  EXPECT_TRUE(right_answered);

  const auto sent = c.service.log("/auth/desktop/token").back();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.body, R"({"code":")" + code + R"(","verifier":")" + verifier + R"("})");
  EXPECT_EQ(sent.content_type, "application/json");
  EXPECT_EQ(sent.authorization, "");
  EXPECT_FALSE(sent.user_agent);
}

TEST(AccountClient, TokenExchangeReplies) {
  struct Case {
    Fault fault;
    std::string error;  // empty: a token
    bool answered;
  };
  std::string multibyte;
  // 300 characters of two bytes each make 600 bytes, which is over the limit of 512 although the
  // character count is below it.
  for (int i = 0; i < 300; ++i) multibyte += "\xc3\xa9";
  // answered is false for the 5xx rows and true for the rest. The escapes in the token rows are
  // JSON, so the client sees real control characters after decoding. Tokens of 512 and 513 letters
  // sit on either side of the length limit.
  const Case cases[] = {
      {{400, ""}, "jeq returned HTTP 400. Please retry.", true},
      {{502, ""}, "jeq returned HTTP 502. Please retry.", false},
      {{503, ""}, "jeq returned HTTP 503. Please retry.", false},
      {{302, ""}, "jeq returned HTTP 302. Please retry.", true},
      {{200, R"({"token":""})"}, kInvalid, true},
      {{200, R"({"token":")" + std::string(512, 'a') + R"("})"}, "", true},
      {{200, R"({"token":")" + std::string(513, 'a') + R"("})"}, kInvalid, true},
      {{200, R"({"token":")" + multibyte + R"("})"}, kInvalid, true},
      {{200, R"({"token":"a\r\nX-Injected: 1"})"}, kInvalid, true},
      {{200, R"({"token":"a\u0000"})"}, kInvalid, true},
      {{201, R"({"token":"t","other":1})"}, "", true},
      {{200, R"({"token":"t","token":"u"})"}, kUnreadable, true},
      {{200, "not json"}, kUnreadable, true},
  };
  Client c;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.fault.body.substr(0, 40) + " " + std::to_string(k.fault.status));
    c.service.fault("/auth/desktop/token", k.fault);
    auto [got, answered] = c.exchange(std::string(64, 'a'), std::string(43, 'v'));
    EXPECT_EQ(answered, k.answered);
    if (k.error.empty()) {
      EXPECT_TRUE(got.has_value()) << got.error();
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), k.error);
    }
  }
}

TEST(AccountClient, NoServiceMeansNoAnswer) {
  std::uint16_t closed;
  {
    // The fake is destroyed at the end of the block, which leaves a port with nobody listening.
    FakeAccount gone;
    closed = gone.port();
  }
  Options o;
  o.identity_base = o.web_base = "http://127.0.0.1:" + std::to_string(closed);
  o.vault = std::make_shared<jeq_test::MemoryVault>();
  auto state = *AccountState::make(o);
  // Starts as true to show that the call itself sets it to false.
  bool answered = true;
  auto got = asio::co_spawn(state->executor(), state->complete_flow(Secret("c"), Secret("v"), answered),
                            asio::use_future).get();
  EXPECT_EQ(got.error(), kReach);
  EXPECT_FALSE(answered);
}

TEST(AccountClient, IdentifyWritesTheView) {
  struct Case {
    const char* what;
    Fault me;
    std::optional<Fault> repos;
    std::string error;  // empty: the view below
    std::string view;   // the view's text afterwards
    bool token_kept = true;
  };
  // Rows that fail, and the signed-out row, must end on the text of a default view.
  const std::string before = app_lib::account::to_text(View{});
  const std::string signed_in_7 =
      R"({"status":"signed_in","awaiting_browser":false,"identity":{"account":7,"login":null,"name":null,"avatar":null},)";
  // The first row clears the vault, so its token is gone; in the others it stays, even after a
  // 401. From "signed in" on, /auth/me succeeds and the rows vary the repositories' reply, which
  // changes repos_error but not the outcome.
  const Case cases[] = {
      {"signed out at the service", {200, R"({"signedIn":false,"account":5})"}, {}, "", before, false},
      {"no identity", {200, R"({"signedIn":true})"}, {}, kNoAccount, before},
      {"bad identity", {200, R"({"signedIn":true,"account":7,"login":12})"}, {}, kNoAccount, before},
      {"no flag", {200, R"({"account":7})"}, {}, kUnreadable, before},
      {"401", {401, ""}, {}, "jeq returned HTTP 401. Please retry.", before},
      {"signed in", {200, R"({"signedIn":true,"account":7})"}, Fault{200, R"({"repos":[]})"}, "",
       signed_in_7 + R"("repos":[],"repos_error":null,"error":null})"},
      {"repos 500", {200, R"({"signedIn":true,"account":7})"}, Fault{500, ""}, "",
       signed_in_7 + R"("repos":null,"repos_error":"jeq returned HTTP 500. Please retry.","error":null})"},
      {"repos 302", {200, R"({"signedIn":true,"account":7})"}, Fault{302, ""}, "",
       signed_in_7 + R"("repos":null,"repos_error":"jeq returned HTTP 302. Please retry.","error":null})"},
      {"repo without selection", {200, R"({"signedIn":true,"account":7})"},
       Fault{200, R"({"repos":[{"owner":"o","name":"n","host":"h","installation":1}]})"}, "",
       signed_in_7 + R"("repos":null,"repos_error":")" + kUnreadable + R"(","error":null})"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // A fresh client per row, so a view left by one row cannot pass for the result of the next.
    Client c;
    c.vault->token = "stored";
    c.service.fault("/auth/me", k.me);
    if (k.repos) c.service.fault("/api/repos", *k.repos);
    // identify() takes the token by reference; the temporary lives to the end of this statement,
    // and wait() blocks within it.
    auto got = c.wait(c.state->identify(Secret("stored")));
    if (k.error.empty()) {
      EXPECT_TRUE(got.has_value()) << got.error();
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), k.error);
    }
    EXPECT_EQ(app_lib::account::to_text(c.state->view()), k.view);
    EXPECT_EQ(c.vault->stored().has_value(), k.token_kept);
    EXPECT_EQ(c.service.log("/auth/me").back().authorization, "Bearer stored");
  }
}

TEST(AccountClient, IdentifyKeepsTheViewWhenTheClearFails) {
  Client c;
  c.vault->token = "stored";
  c.vault->fail_clear = true;
  c.service.fault("/auth/me", {200, R"({"signedIn":false})"});
  auto got = c.wait(c.state->identify(Secret("stored")));
  EXPECT_EQ(got.error(),
            "The session is revoked, but its OS keychain entry could not be removed. Unlock it and retry.");
  // The vault is cleared before the view is replaced, so a failed clear leaves the view untouched.
  EXPECT_EQ(c.state->view(), View{});
}

TEST(AccountClient, RevokeAndHeaders) {
  Client c;
  c.service.grant("live");
  EXPECT_TRUE(c.wait(c.state->revoke(Secret("live"))).has_value());
  EXPECT_FALSE(c.service.live("live"));
  const auto sent = c.service.log("/auth/signout").back();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.authorization, "Bearer live");
  EXPECT_EQ(sent.body, "");
  EXPECT_FALSE(sent.user_agent);
  c.service.fault("/auth/signout", {500, ""});
  EXPECT_EQ(c.wait(c.state->revoke(Secret("live"))).error(), "jeq returned HTTP 500. Please retry.");
  // A stored token that would break the header line never leaves.
  const std::size_t before = c.service.log().size();
  // Carriage return, line feed and 0x7f are refused in send() before a request is started, so the
  // log does not grow.
  EXPECT_EQ(c.wait(c.state->revoke(Secret("a\r\nb"))).error(), kReach);
  EXPECT_EQ(c.wait(c.state->me(Secret("a\x7f"))).error(), kReach);
  EXPECT_EQ(c.service.log().size(), before);
}

TEST(AccountClient, HttpsTrustsOnlyWhatItIsTold) {
  // The process id keeps parallel runs out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("jeq-tls-" + std::to_string(::getpid()));
  const auto tls = jeq_test::Tls::make(dir);
  {
    Client trusted(tls, true);
    trusted.service.grant("t");
    EXPECT_TRUE(trusted.wait(trusted.state->revoke(Secret("t"))).has_value());
  }
  {
    Client untrusted(tls, false);
    untrusted.service.grant("t");
    // A failed certificate check yields no HTTP status, so it reads as a service that cannot be
    // reached.
    EXPECT_EQ(untrusted.wait(untrusted.state->revoke(Secret("t"))).error(), kReach);
    EXPECT_TRUE(untrusted.service.live("t"));
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
