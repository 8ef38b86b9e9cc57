// The endpoint on a free loopback port, driven by real HTTP clients.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>
#include <tuple>

#include "app/mcp/mcp.hpp"
#include "tests/support/deep_json.hpp"
#include "tests/support/http.hpp"
#include "tests/support/workspace.hpp"

namespace {

using namespace std::chrono_literals;
namespace http = jeq_test::http;

// Content type expected on the plain-text refusals, as opposed to the JSON replies.
constexpr const char* kText = "text/plain; charset=UTF-8";
const std::string kList = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";
// It has no "jsonrpc" member and is answered all the same. It is 30 bytes long, which the chunk
// size 1e in the framing cases depends on.
const std::string kInit = R"({"id":2,"method":"initialize"})";
// Compared byte for byte, so the alphabetical key order and the version number are part of the
// expectation.
const std::string kInitReply =
    R"({"id":2,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2025-06-18",)"
    R"("serverInfo":{"name":"jeq","version":"0.1.22"}}})";
// Has no id, which makes it a notification: it is processed without producing a reply.
const std::string kNote = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";

// Gives each test its own endpoint on its own port, so connections left over from one test cannot
// disturb the next.
class Served : public ::testing::Test {
 protected:
  void SetUp() override {
    // Port 0 lets the kernel pick a free port, and listen returns the one chosen. Listening comes
    // before serving, and a failed assertion here keeps the test body from running.
    auto bound = endpoint_.listen(0);
    ASSERT_TRUE(bound) << bound.error();
    port_ = *bound;
    ASSERT_TRUE(endpoint_.serve());
  }

  httplib::Client client() {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(20, 0);
    return c;
  }

  // Sends the bytes exactly as given, for requests that an ordinary client library would correct
  // or refuse to build.
  std::optional<http::Response> raw(const std::string& request, std::chrono::milliseconds limit = 20s) {
    return http::exchange(port_, request, limit);
  }

  app_lib::mcp::Endpoint endpoint_{jeq_rust::extract::serial()};
  std::uint16_t port_ = 0;
};

TEST_F(Served, AnswersItsBody) {
  struct Case {
    std::string body;
    int status;
    std::string content_type;
    std::string answer;  // exact body, or its beginning when it ends in "..."
  };
  // The body is read as one message per line, with blank lines skipped. One reply comes back as a
  // bare object, two or more as an array, and none as 202 without content. A JSON array on a line
  // is a parse error, since a line must hold one object. A single invalid UTF-8 byte refuses the
  // whole body, even when the first line was good.
  const Case cases[] = {
      {kList, 200, "application/json", R"({"id":1,"jsonrpc":"2.0","result":{"tools":[...)"},
      {kInit + "\n" + kInit, 200, "application/json", "[" + kInitReply + "," + kInitReply + "]"},
      {kInit + "\n" + kNote + "\n", 200, "application/json", kInitReply},
      {kInit + "\r\n\r\n  \r\n" + R"({"id":3,"method":"ping"})" + "\r\n", 200, "application/json",
       "[" + kInitReply + R"(,{"error":{"code":-32601,"message":"Method not found"},"id":3,"jsonrpc":"2.0"}])"},
      {"[" + kInit + "]", 200, "application/json",
       R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})"},
      {kNote, 202, "", ""},
      {"", 202, "", ""},
      {"\n\r\n \n", 202, "", ""},
      {kInit + "\n\xff", 400, kText, "unreadable body"},
      {"\xc3\x28", 400, kText, "unreadable body"},
  };
  auto c = client();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.body);
    auto res = c.Post("/mcp", k.body, "application/json");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, k.status);
    EXPECT_EQ(res->get_header_value("Content-Type"), k.content_type);
    // Drops the three dots and compares just the beginning, so the test need not repeat the full
    // tools list.
    if (k.answer.ends_with("...")) {
      EXPECT_TRUE(res->body.starts_with(k.answer.substr(0, k.answer.size() - 3))) << res->body;
    } else {
      EXPECT_EQ(res->body, k.answer);
    }
  }
  // Any method reaches the core, but a GET may only open a stream.
  for (const char* method : {"PUT", "PATCH", "DELETE"}) {
    auto res = raw(http::request(method, "/mcp", kInit));
    ASSERT_TRUE(res) << method;
    EXPECT_EQ(res->status, 200) << method;
    EXPECT_EQ(res->body, kInitReply) << method;
  }
  auto get = c.Get("/mcp");
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 405);
  EXPECT_EQ(get->get_header_value("Allow"), "POST");
  EXPECT_EQ(get->body, "");
}

TEST_F(Served, OriginsOfThisMachineOnly) {
  struct Case {
    const char* origin;
    bool passes;
  };
  const Case cases[] = {
      {"http://localhost:5173", true}, {"https://127.0.0.1", true}, {"http://[::1]:8394", true},
      {"localhost", true},             {"http://localhost:", true}, {"http://[::1]", true},
      {"http://localhost/a/b", true},  {"http://LOCALHOST", false}, {"http://127.0.0.1:80a", false},
      {"null", false},                 {"file://", false},          {"https://example.com", false},
      {"http://localhost.example.com", false}, {"http://127.0.0.1.example", false}, {"http://", false},
      {"http://evil.example://localhost", false},
  };
  auto c = client();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.origin);
    auto res = c.Post("/mcp", {{"Origin", k.origin}}, kInit, "application/json");
    ASSERT_TRUE(res);
    if (k.passes) {
      EXPECT_EQ(res->status, 200);
      EXPECT_EQ(res->body, kInitReply);
    } else {
      EXPECT_EQ(res->status, 403);
      EXPECT_EQ(res->get_header_value("Content-Type"), kText);
      EXPECT_EQ(res->body, "jeq only answers this port for programs on this machine. Refused an Origin of " +
                               std::string(k.origin) + ".");
    }
  }
  // Only the first Origin header counts, whatever its case.
  auto second = raw(http::request("POST", "/mcp", kInit, "Host: 127.0.0.1\r\nOrigin: http://localhost\r\norigin: null\r\n"));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 200);
  auto first = raw(http::request("POST", "/mcp", kInit, "Host: 127.0.0.1\r\norigin: null\r\nOrigin: http://localhost\r\n"));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 403);
}

TEST_F(Served, HostsOfThisMachineAndPortOnly) {
  const std::string p = std::to_string(port_);
  // A neighbouring port that is certainly not the served one; 65535 has no successor, so it falls
  // back to 1.
  const std::string other = std::to_string(port_ == 65535 ? 1 : port_ + 1);
  struct Case {
    std::string host;  // empty: no Host header
    bool passes;
  };
  // A missing Host passes, and names ignore case here, unlike in an Origin. A port has to be
  // written exactly as the served one: a leading zero is refused although the number is equal, and
  // so is an empty port, which an Origin may have. The IPv6 address needs its brackets.
  const Case cases[] = {
      {"", true},
      {"localhost", true},
      {"LocalHost:" + p, true},
      {"127.0.0.1", true},
      {"127.0.0.1:" + p, true},
      {"[::1]", true},
      {"[::1]:" + p, true},
      {"localhost:" + other, false},
      {"127.0.0.1:", false},
      {"127.0.0.1:0" + p, false},
      {"::1", false},
      {"evil.example", false},
      {"evil.example:" + p, false},
      {"localhost.evil.example", false},
      {"127.0.0.2", false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.host);
    auto res = raw(http::request("POST", "/mcp", kInit, k.host.empty() ? "" : "Host: " + k.host + "\r\n"));
    ASSERT_TRUE(res);
    if (k.passes) {
      EXPECT_EQ(res->status, 200);
    } else {
      EXPECT_EQ(res->status, 403);
      EXPECT_EQ(res->headers["content-type"], kText);
      EXPECT_EQ(res->body, "jeq only answers this port for programs on this machine. Refused a Host of " + k.host + ".");
    }
  }
  // The Origin is looked at first.
  auto both = raw(http::request("POST", "/mcp", kInit, "Host: evil.example\r\nOrigin: null\r\n"));
  ASSERT_TRUE(both);
  EXPECT_NE(both->body.find("Refused an Origin of null."), std::string::npos);
}

TEST_F(Served, OnlyTheExactTarget) {
  // The target is compared as raw text. "/%6dcp" would decode to "/mcp" and is still not found,
  // and neither a query nor a trailing slash is dropped.
  for (const char* target : {"/mcp?x=1", "/mcp/", "/", "/MCP", "/%6dcp", "//mcp", "/mcpx", "*"}) {
    SCOPED_TRACE(target);
    auto res = raw(http::request("POST", target, kInit, "Host: 127.0.0.1\r\nOrigin: http://localhost\r\n"));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
    EXPECT_EQ(res->headers["content-type"], kText);
    EXPECT_EQ(res->body, "not here");
  }
  // A bad Origin on an unknown path gives 403 and not 404, so the Origin is checked before the
  // target.
  auto refused = raw(http::request("POST", "/elsewhere", kInit, "Origin: https://example.com\r\n"));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
}

TEST_F(Served, BodiesOverFourMebibytes) {
  const std::size_t max = app_lib::mcp::MAX_BODY;
  // Refused from the length alone, before any of the body is sent.
  auto declared = raw("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(max + 1) + "\r\n\r\n");
  ASSERT_TRUE(declared);
  EXPECT_EQ(declared->status, 413);
  EXPECT_EQ(declared->headers["content-type"], kText);
  EXPECT_EQ(declared->body, "request body too large");
  // This number does not fit in 64 bits. It has to count as too large, not wrap round to a small
  // length or be reported as unreadable.
  auto huge = raw("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 99999999999999999999999\r\n\r\n");
  ASSERT_TRUE(huge);
  EXPECT_EQ(huge->status, 413);
  // Exactly the limit is read.
  std::string body = kInit + "\n";
  // The padding forms a second line of spaces, which is skipped as blank, so a body of exactly the
  // limit still yields the single reply.
  body.resize(max, ' ');
  auto full = raw(http::request("POST", "/mcp", body));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->status, 200);
  EXPECT_EQ(full->body, kInitReply);
  // A chunked body is held to the same limit.
  std::string chunked = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::string chunk(1024 * 1024, ' ');
  // 100000 in hexadecimal is 1,048,576, the size of the chunk. Five of them make 5 MiB, which no
  // header announces, so the limit must be applied while the chunks are being read.
  for (int i = 0; i < 5; ++i) chunked += "100000\r\n" + chunk + "\r\n";
  chunked += "0\r\n\r\n";
  auto over = raw(chunked);
  ASSERT_TRUE(over);
  EXPECT_EQ(over->status, 413);
  EXPECT_EQ(over->body, "request body too large");
}

// Heads past 64 KiB or 100 headers are refused before their end arrives;
// a body's length must be digits.
TEST_F(Served, HeadsAndFramingWithinBounds) {
  // A request whose head holds `count` headers in all, padded to `bytes`.
  const auto headed = [](std::size_t count, std::size_t pad = 0) {
    std::string headers = "Host: 127.0.0.1\r\n";
    // Starting at 3 leaves room in the count for Host and two more headers from http::request. For
    // 100 the loop writes X-3 to X-99, which is 97 headers, and with Host that makes 98 here.
    for (std::size_t i = 3; i < count; ++i) headers += "X-" + std::to_string(i) + ": v\r\n";
    if (pad > 0) headers += "X-Pad: " + std::string(pad, 'p') + "\r\n";
    return http::request("POST", "/mcp", kInit, headers);
  };
  std::string many = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  // Six bytes a line make about 1.2 MB, and no blank line ever follows. A server that waited for
  // the end of the head before counting would not answer this.
  for (int i = 0; i < 200'000; ++i) many += "X: v\r\n";
  const std::string length_of = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  struct Case {
    const char* what;
    std::string request;
    int status;
    std::string body;  // empty: not compared
  };
  // The 120 bytes taken off 64 KiB leave room for the request line and the other headers. Lengths
  // that are signed, empty, doubled or given beside chunked coding are refused, because the end of
  // the body would be open to more than one reading. The good chunked case sends 1e, that is 30
  // bytes, the length of kInit.
  const Case cases[] = {
      {"100 headers", headed(100), 200, kInitReply},
      {"101 headers", headed(101), 431, "request header fields too large"},
      {"a head just under 64 KiB", headed(3, 64 * 1024 - 120), 200, kInitReply},
      {"a head over 64 KiB", headed(3, 64 * 1024), 431, "request header fields too large"},
      {"one line of 1 MB", headed(3, 1 << 20), 431, "request header fields too large"},
      {"200,000 headers", many, 431, "request header fields too large"},
      {"a length that is no number", length_of + "Content-Length: abc\r\n\r\n" + kInit, 400, "unreadable body"},
      {"a signed length", length_of + "Content-Length: +29\r\n\r\n" + kInit, 400, "unreadable body"},
      {"an empty length", length_of + "Content-Length: \r\n\r\n" + kInit, 400, "unreadable body"},
      {"two lengths", length_of + "Content-Length: 29\r\nContent-Length: 30\r\n\r\n" + kInit, 400,
       "unreadable body"},
      {"a length beside chunks", length_of + "Content-Length: 29\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400,
       "unreadable body"},
      {"a coding not chunked", length_of + "Transfer-Encoding: gzip\r\n\r\n" + kInit, 400, "unreadable body"},
      {"chunks", length_of + "Transfer-Encoding: chunked\r\n\r\n1e\r\n" + kInit + "\r\n0\r\n\r\n", 200, kInitReply},
      {"no request line", "\r\n\r\n", 400, "bad request"},
      {"a header without a colon", length_of + "Broken\r\n\r\n", 400, "bad request"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    auto res = raw(k.request);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, k.status);
    if (!k.body.empty()) {
      EXPECT_EQ(res->body, k.body);
    }
  }
  // None of the refusals above may have cost the server its ability to answer.
  auto res = client().Post("/mcp", kInit, "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, kInitReply);
}

// Nesting past the limit in the id or the params, and a NUL after the
// object, are parse errors, and the server answers on.
TEST_F(Served, HostileTextsAreParseErrors) {
  const std::string parse_error = R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})";
  // The NUL is built with a count because a "\0" literal would add nothing to the string. The
  // other two bodies nest 100,000 and 1,000,000 levels deep, where a parser that recursed once per
  // level could run out of stack. The reply's id is null even for the body whose id is plainly 1,
  // since nothing is taken from a text that fails to parse.
  const std::string bodies[] = {
      kInit + std::string(1, '\0'),
      R"({"method":"initialize","id":)" + jeq_test::nested_json(100'000) + "}",
      R"({"id":1,"method":"tools/call","params":)" + jeq_test::nested_json(1'000'000) + "}",
  };
  for (const auto& body : bodies) {
    auto res = raw(http::request("POST", "/mcp", body));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, parse_error);
  }
  auto after = client().Post("/mcp", kInit, "application/json");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->body, kInitReply);
}

// Clients that stall, dribble or sit idle hold only their own connections:
// a client beside them is answered at once, and each of them is dropped
// once its request has taken 2 s.
TEST_F(Served, SlowClientsBesideAFastOne) {
  const std::string whole = http::request("POST", "/mcp", kInit);
  std::vector<int> idle;
  for (int i = 0; i < 16; ++i) idle.push_back(http::connect_to(port_));
  const int stalled = http::connect_to(port_);
  // Announces 100 body bytes and sends one, so the server is left waiting in the middle of the
  // body.
  ASSERT_TRUE(http::send_all(stalled, "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\n{"));
  const int slow = http::connect_to(port_);
  // Tells the dribbling thread to stop. It is atomic because the test thread sets it while the
  // other one reads it.
  std::atomic<bool> dropped{false};
  std::thread dribble([&] {
    // One byte every 50 ms, for longer than any request may take.
    for (std::size_t i = 0; i < whole.size() && !dropped; ++i) {
      // The request line and body alone are 50 bytes, so the request takes at least 2.5 s to send
      // and cannot be complete within the 2 s allowed. A failed send means that the server has
      // dropped the connection.
      if (!http::send_all(slow, whole.substr(i, 1))) break;
      std::this_thread::sleep_for(50ms);
    }
  });
  // Lets the server take up the slow connections first, so that the quick requests really run
  // beside them.
  std::this_thread::sleep_for(200ms);
  for (int i = 0; i < 5; ++i) {
    auto res = client().Post("/mcp", kInit, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, kInitReply);
  }
  // Answered while the server still holds the stalled one: none waited for it.
  pollfd still{stalled, POLLIN, 0};
  // With a zero timeout poll reports the present state without waiting. A result of 0 means
  // neither data nor a hang-up, so the stalled connection is still held.
  EXPECT_EQ(::poll(&still, 1, 0), 0);
  // The idle connections are closed without a response, as they never began a request.
  for (int fd : idle) EXPECT_EQ(http::read_all(fd, 4s), "");
  const std::string slow_got = http::read_all(slow, 4s);
  // The flag is set before the join so the thread leaves its loop. The join has to precede closing
  // the descriptor, or the thread could write to a number already reused for something else.
  dropped = true;
  dribble.join();
  EXPECT_EQ(slow_got.find("200 OK"), std::string::npos) << slow_got;
  EXPECT_EQ(http::read_all(stalled, 4s).find("200 OK"), std::string::npos);
  for (int fd : idle) ::close(fd);
  ::close(stalled);
  ::close(slow);
  auto after = client().Post("/mcp", kInit, "application/json");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->body, kInitReply);
}

// More clients at once than it has readers: every one is answered, the
// last ones once a reader is free, and the readers left after the burst
// still take the next connections.
TEST_F(Served, ABurstPastItsReadersIsAnswered) {
  std::vector<int> fds;
  // Opens all the connections and sends their requests before reading any answer, so they compete
  // for the readers at the same time.
  for (int i = 0; i < 160; ++i) {
    const int fd = http::connect_to(port_);
    ASSERT_GE(fd, 0) << i;
    ASSERT_TRUE(http::send_all(fd, http::request("POST", "/mcp", kInit)));
    fds.push_back(fd);
  }
  for (int fd : fds) {
    const auto res = http::parse(http::read_all(fd, 20s));
    ::close(fd);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, kInitReply);
  }
  // These run one after another. If readers were lost during the burst, the later ones could be
  // left without an answer.
  for (int i = 0; i < 20; ++i) {
    const auto res = raw(http::request("POST", "/mcp", kInit));
    ASSERT_TRUE(res) << i;
    EXPECT_EQ(res->body, kInitReply);
  }
}

// A client that closes its sending side once the request is out still hears
// the answer, also of a call that scans while the client has gone quiet.
TEST_F(Served, AHalfClosedClientGetsItsAnswer) {
  const std::filesystem::path fixtures = std::filesystem::path(JEQ_FIXTURES) / "mcp";
  for (int i = 0; i < 20; ++i) {
    // Two roots in turn, so that every call scans.
    const std::string score = nlohmann::json{
        {"id", i}, {"method", "tools/call"},
        {"params", {{"name", "score"}, {"arguments", {{"path", (fixtures / (i % 2 ? "bin" : "exits")).string()}}}}}}
                                  .dump();
    const int fd = http::connect_to(port_);
    ASSERT_GE(fd, 0);
    // Every fourth request, i = 3, 7 and so on up to 19, asks for the tools list, whose id is 1.
    // The others are score calls carrying i as their id, which is why the expected prefix below
    // picks between the two.
    ASSERT_TRUE(http::send_all(fd, http::request("POST", "/mcp", i % 4 == 3 ? kList : score)));
    ::shutdown(fd, SHUT_WR);
    // After the shutdown the server reads an end of input, which it must not take for a client
    // that has gone away.
    auto res = http::parse(http::read_all(fd, 20s));
    ::close(fd);
    ASSERT_TRUE(res) << i;
    EXPECT_EQ(res->status, 200);
    EXPECT_TRUE(res->body.starts_with(R"({"id":)" + std::to_string(i % 4 == 3 ? 1 : i) + R"(,"jsonrpc":"2.0","result":)"))
        << res->body.substr(0, 200);
  }
}

// At most 64 messages in a body, refused before any of them runs.
TEST_F(Served, SixtyFourMessagesAtMost) {
  // Works on a copy, because the proposed rule is written into the tree it names.
  jeq_test::TempDir repo;
  std::filesystem::copy(std::filesystem::path(JEQ_FIXTURES) / "mcp/exits", repo.path(),
                        std::filesystem::copy_options::recursive);
  // This call leaves a visible trace, the file jeq.json. Put first in the body, it shows whether
  // any message ran before the request was refused.
  const std::string propose = nlohmann::json{
      {"id", 0}, {"method", "tools/call"},
      {"params", {{"name", "propose_rule"},
                  {"arguments", {{"path", repo.path().string()}, {"rule", "exit-in-library"}, {"field", "weight"},
                                 {"value", 60}, {"because", "more"}}}}}}.dump();
  const auto body = [&](std::size_t lines) {
    std::string out = propose + "\n";
    // The empty line after each message checks that blank lines do not count. For 64 messages the
    // body has 1 + 63 * 2 = 127 lines and is still accepted.
    for (std::size_t i = 1; i < lines; ++i) out += kInit + "\n\n";
    return out;
  };
  auto over = raw(http::request("POST", "/mcp", body(app_lib::mcp::MAX_MESSAGES + 1)));
  ASSERT_TRUE(over);
  EXPECT_EQ(over->status, 413);
  EXPECT_EQ(over->body, "too many messages in one request");
  EXPECT_FALSE(std::filesystem::exists(repo / "jeq.json"));
  auto full = raw(http::request("POST", "/mcp", body(app_lib::mcp::MAX_MESSAGES)));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->status, 200);
  const auto replies = nlohmann::json::parse(full->body, nullptr, false);
  ASSERT_TRUE(replies.is_array());
  EXPECT_EQ(replies.size(), app_lib::mcp::MAX_MESSAGES);
  EXPECT_TRUE(std::filesystem::exists(repo / "jeq.json"));
}

// Past 64 MiB of replies in one body, the later requests are answered
// without being run.
TEST_F(Served, RepliesPastSixtyFourMebibytesAreRefused) {
  jeq_test::TempDir repo;
  jeq_test::write_file(repo / "Cargo.toml", "[package]\nname = \"big\"\nversion = \"0.1.0\"\nedition = \"2021\"\n");
  std::string lib;
  // Thirty findings on lines of over 100,000 characters come to about 3 MB of source. The replies
  // have to be this large for 40 calls to pass 64 MiB, which takes more than 1.6 MB on average.
  for (int i = 0; i < 30; ++i)
    lib += "pub fn f" + std::to_string(i) + "() { std::process::exit(1); } // " + std::string(100'000, 'x') + "\n";
  jeq_test::write_file(repo / "src/lib.rs", lib);
  std::string body;
  for (int i = 0; i < 40; ++i)
    body += nlohmann::json{{"id", i}, {"method", "tools/call"},
                           {"params", {{"name", "findings"},
                                       {"arguments", {{"path", repo.path().string()}, {"rule", "exit-in-library"}}}}}}
                .dump() +
            "\n";
  // The notification comes after the limit has been passed and must still get no reply, not even a
  // refusal, so 40 replies are expected for 41 messages.
  body += kNote + "\n";
  auto res = raw(http::request("POST", "/mcp", body), 120s);
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  const auto replies = nlohmann::json::parse(res->body, nullptr, false);
  ASSERT_TRUE(replies.is_array());
  ASSERT_EQ(replies.size(), 40u);
  std::size_t answered = 0, refused = 0, answered_bytes = 0;
  for (const auto& reply : replies) {
    // The ids run from 0 in the order sent, so matching the running count shows that no reply is
    // missing or out of place.
    EXPECT_EQ(reply["id"], answered + refused);
    if (reply.contains("result")) {
      // Once one request has been refused, none of those after it may be run.
      EXPECT_EQ(refused, 0u) << "answered after a refusal";
      ++answered;
      answered_bytes += reply.dump().size();
    } else {
      EXPECT_EQ(reply["error"], (nlohmann::json{{"code", -32000}, {"message", "reply too large"}}));
      ++refused;
    }
  }
  EXPECT_GT(refused, 0u);
  EXPECT_GT(answered_bytes, app_lib::mcp::MAX_REPLIES);
  // The limit is passed by the reply that crosses it, not by further ones. Taking off one average
  // reply must bring the sum back below the limit: 23 replies of 3 MB are 69 MB, over the 67.1 MB
  // of 64 MiB, and without one of them 66 MB, under it.
  EXPECT_LT(answered_bytes - answered_bytes / answered, app_lib::mcp::MAX_REPLIES);
}

// The listen queue is the system's usual one, not a handful.
TEST_F(Served, ListensWithTheSystemsBacklog) {
  // For a listening socket ss shows the length of the accept queue in the Send-Q column, the
  // second number read below.
  std::FILE* ss = ::popen(("ss -Hltn 'sport = :" + std::to_string(port_) + "' 2>/dev/null").c_str(), "r");
  ASSERT_NE(ss, nullptr);
  char line[512] = {};
  // No line means that ss is missing or printed nothing; the test is then skipped, since there is
  // nothing to judge.
  const bool listed = std::fgets(line, sizeof line, ss) != nullptr;
  ::pclose(ss);
  if (!listed) GTEST_SKIP() << "ss is not there to show the queue";
  unsigned recv_q = 0, send_q = 0;
  ASSERT_EQ(std::sscanf(line, "LISTEN %u %u", &recv_q, &send_q), 2) << line;
  std::FILE* max = std::fopen("/proc/sys/net/core/somaxconn", "r");
  ASSERT_NE(max, nullptr);
  unsigned somaxconn = 0;
  ASSERT_EQ(std::fscanf(max, "%u", &somaxconn), 1);
  std::fclose(max);
  // The kernel caps the requested backlog at somaxconn, so the smaller of the two values is what
  // ss can show.
  EXPECT_EQ(send_q, std::min<unsigned>(somaxconn, SOMAXCONN));
}

TEST_F(Served, ASecondListenerIsRefused) {
  app_lib::mcp::Endpoint second(jeq_rust::extract::serial());
  // The error must name the port and the likely cause, as the text is meant for the person who
  // started the second program.
  EXPECT_EQ(second.listen(port_).error(), "could not listen on 127.0.0.1:" + std::to_string(port_) +
                                              ": Address already in use. Another jeq may already be running.");
}

TEST(Listening, RefusedBesideASocketSharingItsPort) {
  // This socket allows its port to be shared, yet the endpoint must not join it. Linux lets two
  // listeners share an address and port only when both set SO_REUSEPORT, so the bind fails as long
  // as the endpoint leaves that option off.
  const http::Listener shared(0, true);
  const std::uint16_t port = shared.port();
  ASSERT_NE(port, 0);
  app_lib::mcp::Endpoint endpoint(jeq_rust::extract::serial());
  EXPECT_EQ(endpoint.listen(port).error(), "could not listen on 127.0.0.1:" + std::to_string(port) +
                                               ": Address already in use. Another jeq may already be running.");
}

// An agent that edits the code and asks again over HTTP gets the new score.
TEST_F(Served, ScoreAfterAnEditIsTheEditedTreesScore) {
  jeq_test::TempDir dir;
  jeq_test::write_file(dir.path() / "Cargo.toml", "[package]\nname = \"demo\"\nversion = \"0.1.0\"\n");
  jeq_test::write_file(dir.path() / "src/lib.rs", "pub fn a() {}\n");
  const std::string score =
      R"({"id":1,"method":"tools/call","params":{"name":"score","arguments":{"path":")" + dir.path().string() + R"("}}})";
  // Returns the number of lines scanned, or -1 when there is no response or the tool reports an
  // error. A failed tool call still arrives as a result, marked with isError, so the HTTP status
  // would not reveal it.
  const auto lines = [&] {
    auto res = client().Post("/mcp", score, "application/json");
    EXPECT_TRUE(res);
    if (!res) return -1;
    const auto reply = nlohmann::json::parse(res->body, nullptr, false);
    if (reply["result"].value("isError", false)) return -1;
    // The tool's answer is JSON held as text inside the reply, so it has to be parsed a second
    // time.
    const auto text = nlohmann::json::parse(reply["result"]["content"][0]["text"].get<std::string>(), nullptr, false);
    return text["scan"]["lines"].get<int>();
  };
  EXPECT_EQ(lines(), 1);
  // A repeated call on an unchanged tree must agree with the first. The following edits then
  // change a file, add one and remove one, taking the count from 1 to 2, 3 and back to 2.
  EXPECT_EQ(lines(), 1);
  jeq_test::write_file(dir.path() / "src/lib.rs", "pub fn a() {}\npub fn b() {}\n");
  EXPECT_EQ(lines(), 2);
  jeq_test::write_file(dir.path() / "src/more.rs", "pub fn c() {}\n");
  EXPECT_EQ(lines(), 3);
  std::filesystem::remove(dir.path() / "src/more.rs");
  EXPECT_EQ(lines(), 2);
  // A rescan that fails leaves nothing stale to answer from.
  jeq_test::write_file(dir.path() / "jeq.json", "{");
  EXPECT_EQ(lines(), -1);
  // The second call must fail as well, instead of falling back on the last good scan. Editing the
  // source below does not help while jeq.json stays broken, and removing that file restores the
  // count of 1.
  EXPECT_EQ(lines(), -1);
  jeq_test::write_file(dir.path() / "src/lib.rs", "pub fn a() {}\n");
  EXPECT_EQ(lines(), -1);
  std::filesystem::remove(dir.path() / "jeq.json");
  EXPECT_EQ(lines(), 1);
}

// Bound to 127.0.0.1 alone, and its sockets stay out of child programs.
TEST_F(Served, OnlyLoopbackListensAndNothingIsInherited) {
  EXPECT_LT(http::connect_to(port_, "127.0.0.2"), 0);
  const int v6 = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 addr{};
  addr.sin6_family = AF_INET6;
  addr.sin6_port = htons(port_);
  addr.sin6_addr = in6addr_loopback;
  EXPECT_NE(::connect(v6, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(v6);

  // The listening socket of this port, and a connection to it, are close-on-exec.
  const int held = http::connect_to(port_);
  ASSERT_GE(held, 0);
  // An unfinished request keeps the server reading, so its end of the connection stays open for
  // the scan.
  ASSERT_TRUE(http::send_all(held, "POST /mcp HTTP/1.1\r\n"));
  // This process's sockets on the port, listening and connected; `check`
  // judges each one.
  auto scan = [&](bool check) {
    int listening = 0, connections = 0, unmarked = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      const int fd = std::atoi(entry.path().filename().c_str());
      sockaddr_in local{};
      socklen_t len = sizeof local;
      int accepts = 0;
      socklen_t size = sizeof accepts;
      // Descriptors that are not sockets fail getsockname and are passed over, as are sockets of
      // other address families.
      if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0 || local.sin_family != AF_INET) continue;
      // The client's own end has another local port and is left out here, so the connection
      // counted is the one the server accepted.
      if (ntohs(local.sin_port) != port_) continue;
      if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepts, &size) != 0) continue;
      const bool marked = fcntl(fd, F_GETFD) & FD_CLOEXEC;
      unmarked += !marked;
      // An EXPECT failure cannot be taken back, so the scans made while waiting only count and
      // leave the judging to the final one.
      if (check) {
        EXPECT_TRUE(marked);
      }
      if (!accepts) {
        ++connections;
        continue;
      }
      ++listening;
      if (!check) continue;
      EXPECT_EQ(local.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
      // Starts at 1 so that a failed getsockopt fails the check instead of passing it.
      int reuse = 1;
      size = sizeof reuse;
      getsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &reuse, &size);
      EXPECT_EQ(reuse, 0);
    }
    return std::tuple{listening, connections, unmarked};
  };
  // The server takes the connection on its own thread, late on a loaded
  // machine, and marks it just after the accept, before it reads from it.
  const auto waiting = [&] {
    const auto [listening, connections, unmarked] = scan(false);
    // Keeps waiting while the accepted socket is not there yet or some socket on the port is not
    // yet marked close-on-exec.
    return connections == 0 || unmarked > 0;
  };
  // Gives up after 500 rounds of 20 ms, about 10 s; the final scan then reports what is wrong.
  for (int i = 0; i < 500 && waiting(); ++i) std::this_thread::sleep_for(20ms);
  const auto [listening, connections, unmarked] = scan(true);
  EXPECT_EQ(listening, 1);
  EXPECT_EQ(connections, 1);
  ::close(held);
}

TEST(State, BeforeStartAndItsJson) {
  const auto serving = app_lib::mcp::state();
  EXPECT_FALSE(serving.running);
  // The address is filled in even though nothing is running, so it can be shown before the server
  // starts.
  EXPECT_EQ(serving.url, "http://127.0.0.1:8394/mcp");
  EXPECT_EQ(serving.trouble, std::nullopt);
  // The keys keep the order running, url, trouble, unlike the alphabetical order of the protocol
  // replies, and a missing trouble is written as null instead of being left out.
  EXPECT_EQ(app_lib::mcp::to_json(serving).dump(), R"({"running":false,"url":"http://127.0.0.1:8394/mcp","trouble":null})");
  EXPECT_EQ(app_lib::mcp::to_json({true, "u", "why"}).dump(), R"({"running":true,"url":"u","trouble":"why"})");
}

}  // namespace
