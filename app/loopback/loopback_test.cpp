/*
 * Drives the browser sign-in callback listener over real loopback sockets and checks its secrets,
 * URIs, refusals, time limits and response bytes. The usual path is to bind a flow on a Loop, copy
 * its port and state, move the flow into the callback coroutine and then play the browser with a
 * blocking Client on the test thread. The copies have to come first because the coroutine takes
 * the flow over. A failed callback answers the browser itself, while a successful one hands back a
 * completion whose respond call writes the answer.
 */
#include "app/loopback/loopback.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <future>
#include <regex>
#include <thread>

namespace {

using app_lib::loopback::Callback;
using app_lib::loopback::Flow;
using app_lib::loopback::Result;
using namespace std::chrono_literals;

constexpr std::string_view kOrigin = "https://id.example";
// Expected when the request itself is unacceptable: its line, headers, target, number of pairs or
// the form of the code.
const std::string kE1 = "Invalid browser callback. Please start sign-in again.";
// Expected when the request is well formed but its two pairs are not one state and one code, or
// the state belongs to another attempt.
const std::string kE2 = "Browser sign-in did not match this attempt. Please start again.";
// The accepted shape is exactly 64 characters with lowercase letters allowed; the rows with 63, 65
// and uppercase letters sit just outside it.
const std::string kCode(64, 'a');

// A running io_context on its own thread for the coroutines under test.
struct Loop {
  asio::io_context io;
  // Keeps io.run() from returning while no coroutine has been spawned yet. It is declared after io
  // and before thread, so both exist by the time the thread starts running.
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  std::thread thread{[this] { io.run(); }};
  // stop() makes run() return even if a coroutine is still suspended, for instance after a failed
  // assertion. The join has to follow, since destroying a joinable std::thread terminates the
  // process.
  ~Loop() {
    work.reset();
    io.stop();
    thread.join();
  }
  template <typename T>
  std::future<T> spawn(asio::awaitable<T> a) {
    // The future carries the coroutine's result to the test thread, and an exception thrown inside
    // the coroutine is rethrown by get().
    return asio::co_spawn(io, std::move(a), asio::use_future);
  }
};

// A plain client socket, as a browser would open one.
struct Client {
  int fd = -1;
  explicit Client(std::uint16_t port) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The kernel completes the handshake from the listen queue, so this can succeed before the
    // coroutine has accepted. A refused connect leaves connected false, which the tests use to see
    // that the listener is gone.
    connected = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~Client() {
    if (fd >= 0) ::close(fd);
  }
  bool connected = false;
  void send(std::string_view bytes) const {
    // write may take only part of the bytes, so the sent prefix is dropped and the rest tried
    // again. An error ends the sending quietly, and the test then judges what comes back.
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd, bytes.data(), bytes.size());
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // Everything until the other side closes.
  std::string rest() const {
    std::string out;
    char buf[4096];
    // A result of 0 means the peer closed and a negative one an error such as a reset; both end
    // the loop and keep the bytes read so far.
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    return out;
  }
};

Flow bound(Loop& loop) {
  auto flow = Flow::bind_now(loop.io.get_executor());
  EXPECT_TRUE(flow.has_value());
  return std::move(*flow);
}

// Puts the values known only after binding into a request template. regex_replace treats a dollar
// sign in the replacement as special, but the base64url alphabet of the state has none, so the
// state goes in literally.
std::string fill(std::string text, std::uint16_t port, std::string_view state) {
  text = std::regex_replace(text, std::regex("\\{port\\}"), std::to_string(port));
  text = std::regex_replace(text, std::regex("\\{state\\}"), std::string(state));
  text = std::regex_replace(text, std::regex("\\{code\\}"), kCode);
  return text;
}

TEST(Loopback, SecretsAreFreshBase64UrlOf32Bytes) {
  Loop loop;
  Flow a = bound(loop), b = bound(loop);
  // 32 bytes are 256 bits, and at 6 bits a character that takes 43 characters when no padding is
  // written. regex_match must cover the whole string, so a trailing "=" would fail.
  const std::regex form("[A-Za-z0-9_-]{43}");
  for (std::string_view s : {a.verifier(), a.state(), b.verifier(), b.state()})
    EXPECT_TRUE(std::regex_match(std::string(s), form)) << s;
  EXPECT_NE(a.verifier(), b.verifier());
  EXPECT_NE(a.state(), b.state());
  EXPECT_NE(a.verifier(), a.state());
  // 49152 is the start of the dynamic port range.
  EXPECT_GE(a.port(), 49152);
  // RFC 7636 appendix B.
  EXPECT_EQ(app_lib::loopback::challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  // The bits 11111011 11111111 split into 62, 63 and, filled up with two zero bits, 60. That gives
  // "-", "_" and "8", covering both characters in which base64url differs from plain base64, with
  // no padding after them.
  EXPECT_EQ(app_lib::loopback::base64url("\xfb\xff"), "-_8");
}

TEST(Loopback, BrowserUriCarriesPortStateAndChallengeInOrder) {
  Loop loop;
  Flow flow = bound(loop);
  const std::string uri(flow.browser_uri(kOrigin).view());
  EXPECT_EQ(uri, std::string(kOrigin) + "/auth/desktop?port=" + std::to_string(flow.port()) + "&state=" +
                     std::string(flow.state()) + "&challenge=" + app_lib::loopback::challenge(flow.verifier()));
  // Asking twice gives the same URI, so building it does not draw a new state or verifier.
  EXPECT_EQ(flow.browser_uri(kOrigin).view(), uri);
  EXPECT_TRUE(app_lib::loopback::validate_browser_uri(uri, kOrigin).has_value());
}

TEST(Loopback, ValidateBrowserUriChecksOriginPathAndParts) {
  // Scheme and host compare without regard to case and an explicit 443 equals the default port,
  // while the query is not examined. The path has to match as written: "%64esktop" is refused
  // although %64 decodes to "d". User info, even with an empty name, and a fragment are refused
  // too.
  const std::pair<std::string, bool> cases[] = {
      {"https://id.example/auth/desktop?port=1&state=s&challenge=c", true},
      {"https://id.example/auth/desktop", true},
      {"HTTPS://ID.example:443/auth/desktop?anything", true},
      {"https://id.example/auth/desktop?x#frag", false},
      {"https://user@id.example/auth/desktop", false},
      {"https://user:pw@id.example/auth/desktop", false},
      {"https://:pw@id.example/auth/desktop", false},
      {"http://id.example/auth/desktop", false},
      {"https://other.example/auth/desktop", false},
      {"https://id.example:8443/auth/desktop", false},
      {"https://id.example/auth/desktop/", false},
      {"https://id.example/auth/%64esktop", false},
      {"https://id.example\\auth/desktop", false},
      {"/auth/desktop", false},
      {"", false},
  };
  for (const auto& [uri, ok] : cases) {
    auto got = app_lib::loopback::validate_browser_uri(uri, kOrigin);
    EXPECT_EQ(got.has_value(), ok) << uri;
    if (!got) {
      EXPECT_EQ(got.error(), "Invalid jeq sign-in destination. Please update the app.");
    }
  }
}

TEST(Loopback, CloseListenerIsIdempotentAndEndsTheAccept) {
  Loop loop;
  Flow flow = bound(loop);
  // The handle and the port are taken before the flow is moved into the coroutine, because the
  // test needs both afterwards.
  auto close = flow.close_handle();
  const std::uint16_t port = flow.port();
  auto result = loop.spawn(Flow::callback(std::move(flow), std::string(kOrigin)));
  // Gives the coroutine time to reach its accept, so that the close interrupts a pending wait
  // instead of coming before it.
  std::this_thread::sleep_for(50ms);
  close.close();
  close.close();
  ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
  auto got = result.get();
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "Could not receive browser sign-in. Please retry.");
  EXPECT_FALSE(Client(port).connected);
  // The coroutine has finished with its flow by now, and the handle must still tolerate a call.
  close.close();
}

// One request and its expected outcome. The head is a template whose {port}, {state} and {code}
// are filled in for the flow bound for that row.
struct Row {
  const char* what;
  std::string head;
  std::string error;  // empty: the code comes back
};

// One head per row through a real connection; every refusal gets the
// failure redirect and the callback's text.
TEST(Loopback, CallbackChecksTheRequestHead) {
  const std::string ok_line = "GET /callback?state={state}&code={code} HTTP/1.1\r\n";
  const std::string host = "Host: 127.0.0.1:{port}\r\n";
  // A GET of the target with the right Host and nothing else.
  const auto get = [&host](const std::string& target) { return "GET " + target + " HTTP/1.1\r\n" + host + "\r\n"; };
  // The rows also fix the order of checks: a wrong state together with a bad code reports the
  // mismatch, so the state is judged before the form of the code. In the form-encoded row st%61te
  // decodes to "state" and the trailing "&" does not count as a third pair. Header names ignore
  // case and padding around a value is dropped, but a space before the colon is refused.
  const Row rows[] = {
      {"good", ok_line + host + "\r\n", ""},
      {"pairs swapped", get("/callback?code={code}&state={state}"), ""},
      {"host padded, other headers", ok_line + "User-Agent: x\r\nhOsT:  127.0.0.1:{port} \r\nContent-Length: 0\r\n\r\n",
       ""},
      {"form encoded", get("/callback?st%61te={state}&code={code}&"), ""},
      {"not utf-8", get("/callback?state={state}&code={code}&x=\xff"), kE1},
      {"post", "POST /callback?state={state}&code={code} HTTP/1.1\r\n" + host + "\r\n", kE1},
      {"head", "HEAD /callback?state={state}&code={code} HTTP/1.1\r\n" + host + "\r\n", kE1},
      {"http/1.0", "GET /callback?state={state}&code={code} HTTP/1.0\r\n" + host + "\r\n", kE1},
      {"double space", "GET  /callback?state={state}&code={code} HTTP/1.1\r\n" + host + "\r\n", kE1},
      {"fragment", get("/callback?state={state}&code={code}#x"), kE1},
      {"other path", get("/callbackx?state={state}&code={code}"), kE1},
      {"no query", get("/callback"), kE1},
      {"header without colon", ok_line + host + "Broken\r\n\r\n", kE1},
      {"host localhost", ok_line + "Host: localhost:{port}\r\n\r\n", kE1},
      {"two hosts", ok_line + host + host + "\r\n", kE1},
      {"no host", ok_line + "\r\n", kE1},
      {"host name with space", ok_line + "Host : 127.0.0.1:{port}\r\n\r\n", kE1},
      {"content-length 12", ok_line + host + "Content-Length: 12\r\n\r\n", kE1},
      {"transfer-encoding", ok_line + host + "Transfer-Encoding: identity\r\n\r\n", kE1},
      {"three pairs", get("/callback?state={state}&code={code}&x=1"), kE1},
      {"state twice", get("/callback?state={state}&state={state}"), kE2},
      {"code twice", get("/callback?code={code}&code={code}"), kE2},
      {"third name", get("/callback?state={state}&other={code}"), kE2},
      {"wrong state", get("/callback?state=x{state}&code={code}"), kE2},
      {"wrong state and bad code", get("/callback?state=x&code=1"), kE2},
      {"code 63", get("/callback?state={state}&code=" + std::string(63, 'a')), kE1},
      {"code 65", get("/callback?state={state}&code=" + std::string(65, 'a')), kE1},
      {"code upper", get("/callback?state={state}&code=" + std::string(64, 'A')), kE1},
  };
  Loop loop;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row needs a new flow, since a callback uses its flow up and closes the listener.
    Flow flow = bound(loop);
    const std::uint16_t port = flow.port();
    const std::string state(flow.state());
    const std::string verifier(flow.verifier());
    auto result = loop.spawn(Flow::callback(std::move(flow), std::string(kOrigin)));
    Client client(port);
    ASSERT_TRUE(client.connected);
    client.send(fill(row.head, port, state));
    // Bounds the wait, so a callback that hangs fails the row instead of blocking in get().
    ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
    Result<Callback> got = result.get();
    if (row.error.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(got->code.view(), kCode);
      EXPECT_EQ(got->verifier.view(), verifier);
      // A successful callback leaves the connection open until respond runs, so the browser hears
      // the outcome later. The get() waits for that coroutine before the client reads.
      loop.spawn(std::move(got->completion).respond(true, std::string(kOrigin))).get();
      const std::string answer = client.rest();
      EXPECT_TRUE(answer.starts_with("HTTP/1.1 302 Found\r\nLocation: https://id.example/auth/desktop/done\r\n"))
          << answer;
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), row.error);
      // No respond call is made here: the callback has already sent the failure redirect itself.
      // rest() returning also shows that the connection was closed.
      EXPECT_EQ(client.rest(), app_lib::loopback::response(false, kOrigin));
    }
    EXPECT_FALSE(Client(port).connected) << "the listener stays open";
  }
}

TEST(Loopback, HeadLimitsAndSkippedConnections) {
  Loop loop;
  const std::string line = "GET /callback?state={state}&code={code} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n";
  {
    SCOPED_TRACE("an empty connection is skipped, the next one counts");
    Flow flow = bound(loop);
    const std::uint16_t port = flow.port();
    const std::string state(flow.state());
    auto result = loop.spawn(Flow::callback(std::move(flow), std::string(kOrigin)));
    {
      // Leaves the inner block at once, so the server sees a connection that ends without a single
      // byte.
      Client empty(port);
      ASSERT_TRUE(empty.connected);
    }
    Client good(port);
    good.send(fill(line + "\r\n", port, state));
    ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
    auto got = result.get();
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(got->code.view(), kCode);
  }
  {
    SCOPED_TRACE("exactly 8192 bytes ending the head are examined");
    Flow flow = bound(loop);
    const std::uint16_t port = flow.port();
    const std::string state(flow.state());
    auto result = loop.spawn(Flow::callback(std::move(flow), std::string(kOrigin)));
    std::string head = fill(line, port, state);
    const std::string pad = "X-Pad: ";
    // The 4 stands for the line end plus the blank line. With a five-digit port and a 43-character
    // state the filled lines take 167 bytes and "X-Pad: " takes 7, so 8014 letters bring the head
    // to 8192.
    head += pad + std::string(8192 - head.size() - pad.size() - 4, 'p') + "\r\n\r\n";
    ASSERT_EQ(head.size(), 8192u);
    Client client(port);
    client.send(head);
    auto got = result.get();
    EXPECT_TRUE(got.has_value()) << got.error();
  }
  {
    SCOPED_TRACE("8192 bytes without the end");
    Flow flow = bound(loop);
    const std::uint16_t port = flow.port();
    auto result = loop.spawn(Flow::callback(std::move(flow), std::string(kOrigin)));
    Client client(port);
    // Goes 808 bytes past the limit with no blank line. The client must still receive the whole
    // refusal although it sent more than the server examines.
    client.send(std::string(9000, 'G'));
    auto got = result.get();
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), "Invalid browser callback. Please retry.");
    EXPECT_EQ(client.rest(), app_lib::loopback::response(false, kOrigin));
  }
  {
    SCOPED_TRACE("ending before the blank line");
    Flow flow = bound(loop);
    const std::uint16_t port = flow.port();
    auto result = loop.spawn(Flow::callback(std::move(flow), std::string(kOrigin)));
    Client client(port);
    // The request stops inside its first line. Shutting down just the sending side lets the server
    // see the end while the client can still read the refusal.
    client.send("GET /callback");
    ::shutdown(client.fd, SHUT_WR);
    auto got = result.get();
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), "Incomplete browser callback. Please retry.");
    EXPECT_EQ(client.rest(), app_lib::loopback::response(false, kOrigin));
  }
}

TEST(Loopback, SilentConnectionsTimeOut) {
  Loop loop;
  Flow flow = bound(loop);
  const std::uint16_t port = flow.port();
  const std::string state(flow.state());
  auto result = loop.spawn(Flow::callback(std::move(flow), std::string(kOrigin)));
  {
    // Silent from the start: dropped after its 5 s, the listener stays open.
    Client silent(port);
    // Waits half a second past the 5 s limit; a timeout status means the callback is still pending
    // and has not failed because of the silent client.
    EXPECT_EQ(result.wait_for(5500ms), std::future_status::timeout);
    EXPECT_EQ(silent.rest(), "");
  }
  Client slow(port);
  // Three bytes are enough to make this connection count. Running out of time now ends the whole
  // sign-in with an error and a response, where the silent one was dropped without either.
  slow.send("GET");
  ASSERT_EQ(result.wait_for(7s), std::future_status::ready);
  auto got = result.get();
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "Browser callback timed out. Please retry.");
  EXPECT_EQ(slow.rest(), app_lib::loopback::response(false, kOrigin));
  EXPECT_FALSE(Client(port).connected);
}

TEST(Loopback, ResponsesAreByteExact) {
  const std::string ok = app_lib::loopback::response(true, kOrigin);
  const std::string body = app_lib::loopback::page(true);
  EXPECT_EQ(ok, "HTTP/1.1 302 Found\r\n"
                "Location: https://id.example/auth/desktop/done\r\n"
                "Content-Type: text/html; charset=utf-8\r\n"
                "Content-Length: " +
                    std::to_string(body.size()) +
                    "\r\n"
                    "Cache-Control: no-store\r\n"
                    "Referrer-Policy: no-referrer\r\n"
                    "Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'none'\r\n"
                    "Connection: close\r\n\r\n" +
                    body);
  // With no outcome to report there is nowhere to redirect, so nullopt gives a 400 carrying the
  // failure page and no Location.
  const std::string offline = app_lib::loopback::response(std::nullopt, kOrigin);
  EXPECT_TRUE(offline.starts_with("HTTP/1.1 400 Bad Request\r\nContent-Type: text/html; charset=utf-8\r\n"));
  EXPECT_EQ(offline.find("Location"), std::string::npos);
  EXPECT_TRUE(offline.ends_with(app_lib::loopback::page(false)));
  EXPECT_NE(app_lib::loopback::response(false, kOrigin).find("Location: https://id.example/auth/desktop/failed\r\n"),
            std::string::npos);

  EXPECT_TRUE(body.starts_with("<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"));
  EXPECT_TRUE(body.ends_with("<body><main><p class=\"wordmark\">jeq</p><h1>You're signed in to jeq.</h1>"
                             "<p class=\"guidance\">You can close this tab and return to jeq.</p></main></body></html>"));
  EXPECT_NE(app_lib::loopback::page(false).find("<h1>Sign-in could not be completed.</h1><p class=\"guidance\">Return "
                                                "to jeq and start sign-in again. You can close this tab.</p>"),
            std::string::npos);
  // Five line feeds outside the stylesheets, none at the end.
  const auto style = body.find("<style>"), end = body.find("</style>");
  // Cuts out the stylesheet, whose own line feeds are not part of the count.
  const std::string outside = body.substr(0, style) + body.substr(end);
  EXPECT_EQ(std::count(outside.begin(), outside.end(), '\n'), 5);
  for (const char* colour : {"#f6f2e7", "#15161a", "#fbf8f0", "#1d1f24", "#241c17", "#f2ebdc", "#55483f", "#a9a08f",
                             "#ded2bd", "#2e3037", "#2e7d5b", "#3fa574", "#c03b2e", "#e0594a"})
    EXPECT_NE(body.find(colour), std::string::npos) << colour;
  // A non-ASCII byte would make the length in characters differ.
  for (unsigned char c : body) EXPECT_LT(c, 0x80);
}

}  // namespace
