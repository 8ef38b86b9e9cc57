// The account commands through the command table, against the fake account
// service and a fake browser, with the vault in memory.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <regex>
#include <thread>

#include "app/account/account.hpp"
#include "commands.hpp"
#include "dispatch.hpp"
#include "tests/support/fake_account.hpp"
#include "tests/support/memory_vault.hpp"

namespace {

using app_lib::Json;
using app_lib::account::AccountState;
using namespace std::chrono_literals;

// The page's text of a view as the command's answer writes it.
std::string canon(const std::string& text) { return Json::parse(text).dump(); }

// The view before any sign-in, and again after a cancel or a sign-out. canon evens out the
// spacing, so whole answers can be compared as strings.
const std::string kBlank = canon(R"({"status":"signed_out","awaiting_browser":false,"identity":null,"repos":null,"repos_error":null,"error":null})");
const std::string kPending = canon(R"({"status":"pending","awaiting_browser":true,"identity":null,"repos":null,"repos_error":null,"error":null})");

std::string blank_with(const std::string& error) {
  return canon(R"({"status":"signed_out","awaiting_browser":false,"identity":null,"repos":null,"repos_error":null,"error":)" +
               Json(error).dump() + "}");
}

std::string text(const Json& v) { return v.dump(); }

// One whole setup per test: fake service and browser, vault, account state and the runtime handed
// to the commands. A test acts through call() or view() and learns through event() that a sign-in
// has ended in the background. The callbacks given to the account hold this, so a Desk must stay
// where it was built.
struct Desk {
  jeq_test::FakeAccount service;
  jeq_test::FakeBrowser browser;
  std::shared_ptr<jeq_test::MemoryVault> vault = std::make_shared<jeq_test::MemoryVault>();
  app_lib::States states;
  std::shared_ptr<AccountState> account;
  std::mutex mutex;
  std::condition_variable changed;
  int events = 0;
  app_lib::Runtime runtime;

  explicit Desk(std::chrono::seconds limit = std::chrono::seconds(180)) {
    app_lib::account::Options o;
    // Both addresses lead to the one fake service, so its log sees the sign-in page as well as the
    // token and account requests.
    o.identity_base = o.web_base = service.base();
    o.opener = [this](std::string_view a) { return browser.open(a); };
    o.vault = vault;
    o.sign_in_limit = limit;
    account = *AccountState::make(o);
    states.manage<AccountState>(account);
    // The count changes under the lock that event() waits with, so a notice arriving between its
    // check and its sleep is not lost.
    account->notify_with([this] {
      std::lock_guard lock(mutex);
      ++events;
      changed.notify_all();
    });
  }
  // Stops the runtime while the other members still exist; work still going could otherwise reach
  // a destroyed mutex, service or browser.
  ~Desk() { runtime.stop(); }

  // The answer as the page would see it: the JSON, or {"err": text}.
  Json call(std::string_view command, Json args = Json::object(), const std::string& window = "main") {
    const app_lib::Command* c = app_lib::find(command);
    const app_shell::Body body{std::move(args), std::nullopt};
    const app_lib::Invocation in{c->name, body, window, std::nullopt, states, runtime};
    auto got = app_lib::invoke(*c, in);
    return got ? *got : Json{{"err", got.error()}};
  }
  std::string view(std::string_view command, Json args = Json::object(), const std::string& window = "main") {
    return text(call(command, std::move(args), window));
  }
  // True once at least n notices have come since the Desk was made, even before this call; false
  // when the wait runs out. Tests use a short wait to show that no notice comes.
  bool event(int n, std::chrono::milliseconds wait = 20s) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, wait, [&] { return events >= n; });
  }
  int event_count() {
    std::lock_guard lock(mutex);
    return events;
  }
  // Takes the port from the address opened last, so the browser must have been asked to open one
  // before; "port=5123&state=" gives 5123.
  std::uint16_t port() const {
    const auto addresses = browser.addresses();
    std::smatch m;
    const std::string last = addresses.back();
    std::regex_search(last, m, std::regex("port=(\\d+)"));
    return static_cast<std::uint16_t>(std::stoi(m[1].str()));
  }
  // Tells whether something still listens on the sign-in port of the loopback interface. A
  // successful try is a real connection, closed without sending a byte.
  bool connectable() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
  }
  // Polls every 10 ms for a condition that sends no notice. The check after the loop gives done a
  // last chance when the deadline passes during a sleep.
  template <typename F>
  bool until(F done, std::chrono::milliseconds wait = 10s) {
    for (auto end = std::chrono::steady_clock::now() + wait; std::chrono::steady_clock::now() < end;) {
      if (done()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return done();
  }
};

// The whole good path: the start answers pending, the fake browser approves, and one notice tells
// that the result is ready to be polled.
TEST(AccountFlow, SignsInThroughTheBrowser) {
  Desk d;
  EXPECT_EQ(d.view("account_poll"), kBlank);
  EXPECT_EQ(d.view("account_start"), kPending);
  ASSERT_TRUE(d.event(1));
  const Json signed_in = d.call("account_poll");
  EXPECT_EQ(text(signed_in),
            canon(R"({"status":"signed_in","awaiting_browser":false,"identity":{"account":42,"login":"octo","name":"Octo Cat","avatar":"https://img.example/42"},"repos":[{"owner":"octo","name":"hello","host":"github.com","installation":7,"selection":"all"}],"repos_error":null,"error":null})"));
  const auto answer = d.browser.answer();
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE(answer->starts_with("HTTP/1.1 302 Found\r\nLocation: " + d.service.base() + "/auth/desktop/done\r\n"))
      << *answer;
  ASSERT_TRUE(d.vault->stored().has_value());
  EXPECT_TRUE(d.service.live(*d.vault->stored()));
  // The sign-in page got port, state and challenge (the log sorts them), the
  // browser's address has them in that order.
  EXPECT_TRUE(std::regex_match(d.service.log("/auth/desktop").front().query,
                               std::regex("challenge=[A-Za-z0-9_-]{43}&port=\\d+&state=[A-Za-z0-9_-]{43}")));
  EXPECT_TRUE(std::regex_match(d.browser.addresses().front(),
                               std::regex(".*/auth/desktop\\?port=\\d+&state=[A-Za-z0-9_-]{43}&challenge=[A-Za-z0-9_-]{43}")));
  EXPECT_FALSE(d.connectable());

  // Signed in: a new start changes nothing and opens nothing.
  EXPECT_EQ(d.call("account_start"), signed_in);
  EXPECT_EQ(d.browser.addresses().size(), 1u);
  EXPECT_EQ(d.event_count(), 1);
}

// The browser does not approve, so the one-second limit ends the flow. Unlike a cancel, this end
// sends a notice.
TEST(AccountFlow, TimesOutWaitingForTheBrowser) {
  Desk d(std::chrono::seconds(1));
  d.browser.approve = false;
  EXPECT_EQ(d.view("account_start"), kPending);
  ASSERT_TRUE(d.event(1));
  EXPECT_EQ(d.view("account_poll"),
            canon(R"({"status":"expired","awaiting_browser":false,"identity":null,"repos":null,"repos_error":null,"error":"Sign-in timed out waiting for your browser. Please try again."})"));
  // No polling here: the port has to be closed by the time the notice arrives.
  EXPECT_FALSE(d.connectable());
  // From expired a new sign-in starts, without the old error.
  EXPECT_EQ(d.view("account_start"), kPending);
}

// The window that starts a sign-in owns it. Here main starts it, and other gets to see the pending
// view but has no power over it.
TEST(AccountFlow, CancelWhileWaitingBelongsToTheOwner) {
  Desk d;
  d.browser.approve = false;
  EXPECT_EQ(d.view("account_start"), kPending);
  // Another window neither takes over nor ends the flow.
  EXPECT_EQ(d.view("account_start", Json::object(), "other"), kPending);
  EXPECT_EQ(d.call("account_open_browser", Json::object(), "other"), (Json{{"err", "Start sign-in first."}}));
  EXPECT_EQ(d.view("account_cancel", Json::object(), "other"), kPending);
  // A cancel that takes effect raises the generation, so 0 shows that the other window's cancel
  // did nothing.
  EXPECT_EQ(d.account->generation(), 0u);
  EXPECT_EQ(d.call("account_open_browser"), Json(nullptr));
  EXPECT_EQ(d.browser.addresses().size(), 2u);
  EXPECT_EQ(d.browser.addresses()[0], d.browser.addresses()[1]);

  EXPECT_EQ(d.view("account_cancel"), kBlank);
  EXPECT_EQ(d.account->generation(), 1u);
  // The cancel may answer before the listener has closed, hence the polling.
  EXPECT_TRUE(d.until([&] { return !d.connectable(); }));
  EXPECT_FALSE(d.event(1, 500ms)) << "an aborted wait tells the page nothing";
  EXPECT_EQ(d.call("account_open_browser"), (Json{{"err", "Start sign-in first."}}));
}

// Cancels after the browser has come back, while the token request is still open. The fault holds
// the token back for 3 seconds, which leaves time to act in between.
TEST(AccountFlow, CancelDuringTheExchangeSavesNothing) {
  Desk d;
  d.service.fault("/auth/desktop/token", {200, R"({"token":"late"})", 3s});
  EXPECT_EQ(d.view("account_start"), kPending);
  // The logged request shows that the exchange has begun; from here awaiting_browser is false and
  // opening the browser again is refused.
  ASSERT_TRUE(d.until([&] { return !d.service.log("/auth/desktop/token").empty(); }));
  EXPECT_EQ(d.view("account_poll"),
            canon(R"({"status":"pending","awaiting_browser":false,"identity":null,"repos":null,"repos_error":null,"error":null})"));
  EXPECT_EQ(d.call("account_open_browser"), (Json{{"err", "Sign-in is already returning to the app."}}));
  EXPECT_EQ(d.view("account_cancel"), kBlank);
  EXPECT_EQ(d.browser.answer(), "") << "the browser's connection is closed unanswered";
  // Longer than the 3 seconds of the fault, so a late token would have been saved by now if the
  // cancel did not hold.
  std::this_thread::sleep_for(3500ms);
  EXPECT_FALSE(d.vault->stored().has_value());
  EXPECT_EQ(d.view("account_poll"), kBlank);
}

// The rows break the exchange, the state check, the save or the revocation, and state both what
// the page shows and how the waiting browser is answered.
TEST(AccountFlow, FailuresEndInTheirViewAndAnswer) {
  struct Case {
    const char* what;
    std::optional<jeq_test::Fault> exchange;
    bool refuse_save = false;
    bool refuse_revoke = false;
    bool wrong_state = false;
    std::string error;
    std::string browser;  // how the loopback's answer starts
    bool revoked = false;
  };
  const std::string failed = "HTTP/1.1 302 Found\r\nLocation: ";
  const std::string save = "Cannot save sign-in in the OS keychain. Unlock it and retry.";
  // In the control character row the raw string keeps \n as a JSON escape, so the service sends
  // valid JSON and it is the decoded token that holds the line break. A 400 from the exchange
  // sends the browser to the failure page, a 503 gives it a plain 400.
  const Case cases[] = {
      {"exchange 400", jeq_test::Fault{400, ""}, false, false, false, "jeq returned HTTP 400. Please retry.", failed},
      {"exchange 503", jeq_test::Fault{503, ""}, false, false, false, "jeq returned HTTP 503. Please retry.",
       "HTTP/1.1 400 Bad Request\r\n"},
      {"control character", jeq_test::Fault{200, R"({"token":"a\nb"})"}, false, false, false,
       "jeq returned an invalid session. Please retry.", failed},
      {"wrong state", std::nullopt, false, false, true, "Browser sign-in was refused. Please start again.", failed},
      {"save refused", std::nullopt, true, false, false, save, failed, true},
      {"save and revoke refused", std::nullopt, true, true, false,
       save + " The approved session could not be revoked; revoke it in your jeq account settings.", failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Desk d;
    if (c.exchange) d.service.fault("/auth/desktop/token", *c.exchange);
    if (c.refuse_revoke) d.service.fault("/auth/signout", {500, ""});
    d.vault->fail_save = c.refuse_save;
    d.browser.wrong_state = c.wrong_state;
    EXPECT_EQ(d.view("account_start"), kPending);
    ASSERT_TRUE(d.event(1));
    EXPECT_EQ(d.view("account_poll"), blank_with(c.error));
    const auto answer = d.browser.answer();
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->starts_with(c.browser)) << *answer;
    if (c.browser == failed) {
      EXPECT_NE(answer->find("/auth/desktop/failed\r\n"), std::string::npos);
    }
    // After a successful exchange the service holds a live session, so a refused save must be
    // followed by a revocation. The request is sent in both save rows, even where the service
    // refuses it.
    EXPECT_EQ(d.service.log("/auth/signout").size(), c.refuse_save ? 1u : 0u);
    EXPECT_FALSE(d.vault->stored().has_value());
    EXPECT_EQ(d.event_count(), 1);
  }
}

// The opener fails while account_start runs, so its own answer carries the error. The flow is
// cancelled, which raises the generation and closes the port, and no notice follows.
TEST(AccountFlow, OpenerFailureCancelsTheFlow) {
  Desk d;
  d.browser.refuse = true;
  EXPECT_EQ(d.view("account_start"), blank_with("Could not open the browser. Please try signing in again."));
  EXPECT_EQ(d.account->generation(), 1u);
  EXPECT_TRUE(d.until([&] { return !d.connectable(); }));
  EXPECT_FALSE(d.event(1, 300ms));
}

// The vault's read counter tells a real restore from an answer out of memory: the first
// account_state reads, and later ones read again only with refresh true. A null refresh counts as
// not given.
TEST(AccountFlow, RestoresAndRefreshes) {
  Desk d;
  EXPECT_EQ(d.view("account_state"), kBlank);
  EXPECT_EQ(d.vault->reads, 1);
  EXPECT_EQ(d.view("account_state", Json{{"refresh", nullptr}}), kBlank);
  EXPECT_EQ(d.vault->reads, 1);
  EXPECT_EQ(d.call("account_state", Json{{"refresh", "yes"}}),
            (Json{{"err", "invalid args `refresh` for command `account_state`: invalid type: string \"yes\", expected a "
                          "boolean"}}));

  d.service.grant("kept");
  d.vault->token = "kept";
  const Json signed_in = d.call("account_state", Json{{"refresh", true}});
  EXPECT_EQ(signed_in["status"], "signed_in");
  EXPECT_EQ(d.vault->reads, 2);
  EXPECT_EQ(d.service.log("/auth/me").back().authorization, "Bearer kept");

  // A refresh that fails keeps what was shown and adds why.
  d.service.fault("/auth/me", {503, ""});
  Json kept = signed_in;
  kept["error"] = "jeq returned HTTP 503. Please retry.";
  EXPECT_EQ(d.call("account_state", Json{{"refresh", true}}), kept);
  d.service.clear_faults();

  // The service no longer knows the session: the entry goes, no error.
  d.service.fault("/auth/me", {200, R"({"signedIn":false})"});
  EXPECT_EQ(d.view("account_state", Json{{"refresh", true}}), kBlank);
  EXPECT_FALSE(d.vault->stored().has_value());
}

// unavailable is kept apart from signed_out: a token is in the vault, but the service could not
// confirm it.
TEST(AccountFlow, RestoreFailuresShowUnavailable) {
  Desk d;
  d.vault->token = "t";
  d.service.fault("/auth/me", {500, ""});
  EXPECT_EQ(d.view("account_state"),
            canon(R"({"status":"unavailable","awaiting_browser":false,"identity":null,"repos":null,"repos_error":null,"error":"jeq returned HTTP 500. Please retry."})"));
  // Not retried by itself.
  d.service.clear_faults();
  // The fault is gone, yet the old answer stands until a refresh is asked for.
  EXPECT_EQ(d.call("account_state")["status"], "unavailable");
  d.vault->fail_read = true;
  EXPECT_EQ(d.call("account_state", Json{{"refresh", true}})["error"],
            "Cannot read the OS keychain. Unlock it and retry.");
}

// During a sign-in account_state leaves the vault alone and answers pending. That does not count
// as a restore, so after the cancel the next account_state reads the vault once.
TEST(AccountFlow, RestoreDuringASignInAnswersThePendingView) {
  Desk d;
  d.browser.approve = false;
  EXPECT_EQ(d.view("account_start"), kPending);
  EXPECT_EQ(d.view("account_state"), kPending);
  EXPECT_EQ(d.vault->reads, 0);
  EXPECT_EQ(d.view("account_cancel"), kBlank);
  d.view("account_state");
  EXPECT_EQ(d.vault->reads, 1) << "the skipped restore left restored false";
}

// Five separate cases, each with a Desk of its own so that tokens, faults and counters do not
// carry over.
TEST(AccountFlow, SignsOut) {
  {
    SCOPED_TRACE("a stored session is revoked, then removed");
    Desk d;
    d.service.grant("s");
    d.vault->token = "s";
    d.call("account_state");
    EXPECT_EQ(d.view("account_signout"), kBlank);
    EXPECT_FALSE(d.service.live("s"));
    EXPECT_FALSE(d.vault->stored().has_value());
  }
  {
    SCOPED_TRACE("nothing stored: no service, still a clear");
    Desk d;
    EXPECT_EQ(d.view("account_signout"), kBlank);
    EXPECT_TRUE(d.service.log().empty());
    EXPECT_EQ(d.vault->clears, 1);
  }
  {
    SCOPED_TRACE("the revocation fails: signed in as before, token kept");
    Desk d;
    d.service.grant("s");
    d.vault->token = "s";
    // Kept to compare: after the failed sign-out just the error differs, and the token stays so
    // that the sign-out can be tried again.
    Json before = d.call("account_state");
    d.service.fault("/auth/signout", {500, ""});
    before["error"] = "Sign-out did not finish. jeq returned HTTP 500. Please retry.";
    EXPECT_EQ(d.call("account_signout"), before);
    EXPECT_EQ(d.vault->stored(), "s");
  }
  {
    SCOPED_TRACE("the entry cannot be removed");
    Desk d;
    // The vault is empty here, so the error comes from the clear alone, which runs even with
    // nothing stored.
    d.vault->fail_clear = true;
    EXPECT_EQ(d.view("account_signout"),
              blank_with("Sign-out did not finish. The session is revoked, but its OS keychain entry could not be "
                         "removed. Unlock it and retry."));
  }
  {
    SCOPED_TRACE("while the sign-in page is open");
    Desk d;
    d.browser.approve = false;
    EXPECT_EQ(d.view("account_start"), kPending);
    // Signing out also ends a waiting sign-in and closes its port, much as a cancel does.
    EXPECT_EQ(d.view("account_signout"), kBlank);
    EXPECT_TRUE(d.until([&] { return !d.connectable(); }));
  }
}

}  // namespace
