/*
 * Runs the application's side of a browser sign-in over a short-lived loopback listener. A flow is
 * bound first, which fixes its port and draws its secrets; the address built from it carries the
 * state and the hashed verifier to the sign-in page. The callback coroutine then accepts
 * connections until one sends data, checks that request head and closes the port whatever the
 * result. Success hands the caller the code, the verifier and the still open connection; a refusal
 * is answered here. The listening socket sits in a shared slot whose mutex guards accept, wait and
 * close, so another thread can cancel a waiting flow.
 */
#include "app/loopback/loopback.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/read.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <vector>

#include "app/text/utf8.hpp"

namespace app_lib::loopback {
namespace {

using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;
// Errors arrive as values in a tuple instead of as exceptions. The races below rely on this: ||
// passes over a branch that throws and goes on waiting for the other, so a failed read or write
// would otherwise last until its timer fired.
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);
// g++ 12 destroys temporaries of an awaited full expression twice: nothing
// awaited here is built from a temporary that owns anything.

constexpr std::uint16_t kDynamicPorts = 49152;
// Bounds the search in bind_now, so a system that keeps picking lower ports ends in an error and
// not in an endless loop.
constexpr int kBindAttempts = 64;
// The callback reserves this much up front, so the buffer need not grow while it holds secrets.
constexpr std::size_t kHeadLimit = 8192;
// Covers the whole head, not each byte, so a slow sender cannot stretch it.
constexpr auto kHeadTime = std::chrono::seconds(5);
constexpr auto kWriteTime = std::chrono::seconds(1);

const std::string kInvalidDestination = "Invalid jeq sign-in destination. Please update the app.";
// Answers a malformed request; kE2 is for one whose parameter names or state do not fit this
// attempt.
const std::string kE1 = "Invalid browser callback. Please start sign-in again.";
const std::string kE2 = "Browser sign-in did not match this attempt. Please start again.";

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Appends to whatever container it is given, so a secret is encoded straight into a Secret without
// passing through a std::string. Three bytes become four characters: "Man" gives "TWFu".
template <typename Out>
void encode_into(std::string_view bytes, Out& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  // One or two bytes left over give two or three characters and no padding: "M" gives "TQ". An
  // input of 32 bytes thus makes 40 + 3 = 43 characters.
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    const std::uint32_t v = (p[i] << 16) | (rest == 2 ? p[i + 1] << 8 : 0);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    if (rest == 2) out.push_back(kAlphabet[(v >> 6) & 63]);
  }
}

// Folds ASCII letters only and ignores the locale, which is what header names need.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  constexpr std::string_view space = " \t\r\n\f\v";
  const auto first = s.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(space) - first + 1);
}

// -1 marks a character that is no hex digit; form_decode tests for it before combining two digits.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// application/x-www-form-urlencoded decoding of one name or value.
Secret form_decode(std::string_view s) {
  Secret out;
  // Decoding never lengthens the text, so one reservation is enough.
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out.push_back(' ');
    } else if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
      // Skips the two digits just used. "%2B" gave 2 * 16 + 11 = 43, a plus sign, which is not
      // turned into a space afterwards.
      i += 2;
    } else {
      // A percent sign without two hex digits after it, as in "%4" or "%zz", is kept as it stands.
      out.push_back(s[i]);
    }
  }
  return out;
}

struct Pair {
  Secret name, value;
};

// The scheme, host and port of an absolute http(s) address, as the URL
// standard serialises an origin; the rest of the address is left unread so
// that no part of its query is copied.
struct Parsed {
  std::string origin;
  // Points into the parsed address (or at a literal "/"), so it must not be used after that text
  // is gone.
  std::string_view path;
  bool userinfo = false;
  bool fragment = false;
};

std::optional<Parsed> parse_address(std::string_view address) {
  // Stricter than the URL standard: what it would strip or rewrite
  // (white space, controls, backslashes) is refused outright.
  for (char c : address)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f || c == '\\') return std::nullopt;
  const auto colon = address.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string scheme;
  for (char c : address.substr(0, colon)) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return std::nullopt;
    scheme.push_back(c);
  }
  if (scheme != "http" && scheme != "https") return std::nullopt;
  std::string_view rest = address.substr(colon + 1);
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  const auto end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  Parsed parsed;
  // The last @ ends the user information, and the host is what follows it. Its presence is only
  // flagged here; validate_browser_uri does the refusing.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    parsed.userinfo = true;
    authority = authority.substr(at + 1);
  }
  std::string_view host = authority, port;
  // A bracketed host holds colons of its own, so its port is looked for only after the closing
  // bracket.
  if (!authority.starts_with('[')) {
    if (const auto c = authority.rfind(':'); c != std::string_view::npos) {
      host = authority.substr(0, c);
      port = authority.substr(c + 1);
    }
  } else {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return std::nullopt;
      port = authority.substr(close + 2);
    }
  }
  if (host.empty()) return std::nullopt;
  std::string lower_host;
  for (char c : host) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // Escapes in a host are not decoded, so a host that has one is refused.
    if (c == '%') return std::nullopt;
    lower_host.push_back(c);
  }
  std::optional<unsigned> port_number;
  // A colon with nothing after it counts as no port.
  if (!port.empty()) {
    unsigned value = 0;
    for (char c : port) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
      // Checked after each digit, so value cannot overflow however many digits follow.
      if (value > 65535) return std::nullopt;
    }
    port_number = value;
  }
  const unsigned default_port = scheme == "https" ? 443 : 80;
  parsed.origin = scheme + "://" + lower_host;
  // The scheme's default port is left out: https with 443, or even 0443, yields no port, while
  // 8443 is kept.
  if (port_number && *port_number != default_port) parsed.origin += ":" + std::to_string(*port_number);
  const auto query = tail.find_first_of("?#");
  parsed.path = tail.substr(0, query);
  if (parsed.path.empty()) parsed.path = "/";
  parsed.fragment = tail.find('#') != std::string_view::npos;
  return parsed;
}

}  // namespace

// The reset leaves an empty slot, which makes a second call do nothing and tells a waiting flow
// that it is over. The lock keeps the close from overlapping an accept or the start of a wait.
void Slot::close() {
  std::lock_guard lock(mutex);
  if (acceptor) {
    asio::error_code ignored;
    acceptor->close(ignored);
    acceptor.reset();
  }
}

std::string base64url(std::string_view bytes) {
  std::string out;
  encode_into(bytes, out);
  return out;
}

Result<Secret> random() {
  Secret raw;
  // Gives the buffer its size; RAND_bytes then overwrites it in place. The explicit length is
  // needed because a view made from the literal alone would end at the first NUL.
  raw.append(std::string_view("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 32));
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), 32) != 1)
    return std::unexpected(std::string("Could not generate a secure sign-in."));
  Secret text;
  // The encoded length of 32 bytes, so the text does not grow while it is filled.
  text.reserve(43);
  encode_into(raw.view(), text);
  return text;
}

// Hashes the verifier's text as sent, not the raw bytes behind it.
std::string challenge(std::string_view verifier) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest.data());
  return base64url({reinterpret_cast<const char*>(digest.data()), digest.size()});
}

// Does not suspend, so it can also be called outside a coroutine. Only a port that is too low
// leads to another attempt; a socket error ends the search.
Result<Flow> Flow::bind_now(const asio::any_io_executor& executor) {
  for (int attempt = 0; attempt < kBindAttempts; ++attempt) {
    tcp::acceptor acceptor(executor);
    asio::error_code ec;
    acceptor.open(tcp::v4(), ec);
    // Port 0 lets the system choose. Each step runs only if those before it succeeded, so ec keeps
    // the first error.
    if (!ec) acceptor.bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0), ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return std::unexpected(std::string("Could not listen for browser sign-in. Please retry."));
    const tcp::endpoint local = acceptor.local_endpoint(ec);
    if (ec) return std::unexpected(std::string("Could not read the sign-in port."));
    if (local.port() < kDynamicPorts) continue;  // the acceptor closes as it goes
    auto slot = std::make_shared<Slot>();
    acceptor.non_blocking(true, ec);
    slot->acceptor.emplace(std::move(acceptor));
    // From here the Listener is responsible for the port, so a failure to draw either secret
    // closes it on return.
    Listener listener(std::move(slot));
    auto verifier = random();
    if (!verifier) return std::unexpected(verifier.error());
    auto state = random();
    if (!state) return std::unexpected(state.error());
    return Flow(std::move(*verifier), std::move(*state), std::move(listener), local.port());
  }
  return std::unexpected(std::string("No ephemeral sign-in port is available. Please retry."));
}

asio::awaitable<Result<Flow>> Flow::bind() {
  const auto ex = co_await asio::this_coro::executor;
  co_return bind_now(ex);
}

// The verifier itself stays in the flow; only its challenge goes out. Beyond the origin the text
// takes at most 19 + 5 + 7 + 43 + 11 + 43 = 128 characters, within the 160 reserved.
Secret Flow::browser_uri(std::string_view origin) const {
  Secret uri;
  uri.reserve(origin.size() + 160);
  uri += origin;
  uri += "/auth/desktop?port=";
  uri += std::to_string(port_);
  uri += "&state=";
  uri += state_.view();
  uri += "&challenge=";
  uri += challenge(verifier_.view());
  return uri;
}

// The origin is compared as text with the normalised one, so it must be given in lower case,
// without a default port or trailing slash. The query is not looked at.
Result<void> validate_browser_uri(std::string_view address, std::string_view origin) {
  const auto parsed = parse_address(address);
  if (!parsed || parsed->origin != origin || parsed->path != "/auth/desktop" || parsed->userinfo || parsed->fragment)
    return std::unexpected(kInvalidDestination);
  return {};
}

// Checks go from the outside in: peer, encoding, request line, headers, then query. The first
// fault found ends the check.
Result<Secret> validate(std::string_view head, const tcp::endpoint& peer, std::uint16_t port, std::string_view state) {
  const auto e1 = [] { return std::unexpected(kE1); };
  if (!peer.address().is_v4() || peer.address().to_v4() != asio::ip::address_v4::loopback()) return e1();
  if (!app_lib::text::is_utf8(head)) return e1();

  const auto first_end = head.find("\r\n");
  const std::string_view request_line = head.substr(0, first_end);
  std::string_view parts[3];
  std::size_t count = 0, from = 0;
  for (;;) {
    const auto space = request_line.find(' ', from);
    // Two spaces in a row make an empty part and raise the count, so only single spaces pass.
    // Counting goes on after the third part, but nothing more is stored.
    if (count < 3) parts[count] = request_line.substr(from, space - from);
    ++count;
    if (space == std::string_view::npos) break;
    from = space + 1;
  }
  if (count != 3) return e1();
  if (parts[0] != "GET" || parts[2] != "HTTP/1.1") return e1();
  const std::string_view target = parts[1];
  if (target.size() < 10 || !target.starts_with("/callback?") || target.find('#') != std::string_view::npos) return e1();

  std::size_t hosts = 0;
  std::string_view host;
  // A head without a line break has no headers, and the missing Host refuses it below.
  std::size_t at = first_end == std::string_view::npos ? head.size() : first_end + 2;
  while (at < head.size()) {
    auto end = head.find("\r\n", at);
    if (end == std::string_view::npos) end = head.size();
    const std::string_view line = head.substr(at, end - at);
    // May land past the end after a last line without a break; the loop condition then stops
    // before head is read again.
    at = end + 2;
    if (line.empty()) break;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return e1();
    const std::string_view name = line.substr(0, colon), value = line.substr(colon + 1);
    if (ascii_iequal(name, "host")) {
      ++hosts;
      host = trim(value);
    } else if (ascii_iequal(name, "content-length")) {
      // The callback may carry no body: a length other than 0 is refused, and so is any transfer
      // encoding.
      if (trim(value) != "0") return e1();
    } else if (ascii_iequal(name, "transfer-encoding")) {
      return e1();
    }
  }
  // Exactly one Host is accepted, naming the numeric loopback address and this port; "localhost"
  // is refused even where it leads to the same socket.
  if (hosts != 1 || host != "127.0.0.1:" + std::to_string(port)) return e1();

  // The URL standard drops tabs and line breaks before parsing; the path
  // is then "/callback" by the prefix checked above.
  Secret cleaned;
  cleaned.reserve(target.size());
  for (char c : target)
    if (c != '\t' && c != '\n' && c != '\r') cleaned.push_back(c);
  std::string_view query = cleaned.view().substr(cleaned.view().find('?') + 1);

  std::vector<Pair> pairs;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    // Empty pieces do not count, so doubled or trailing ampersands leave the number of pairs
    // unchanged.
    if (piece.empty()) continue;
    const auto eq = piece.find('=');
    Pair pair{form_decode(piece.substr(0, eq)),
              form_decode(eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1))};
    pairs.push_back(std::move(pair));
    // Stops at the third pair, so a long query is not decoded in full.
    if (pairs.size() > 2) return e1();
  }
  if (pairs.size() != 2) return e1();
  const Pair* state_pair = nullptr;
  const Pair* code_pair = nullptr;
  // A repeated name sets its pointer back to null. The pointers stay valid because pairs grows no
  // further.
  for (const Pair& p : pairs) {
    if (p.name.view() == "state") state_pair = state_pair ? nullptr : &p;
    if (p.name.view() == "code") code_pair = code_pair ? nullptr : &p;
  }
  const bool both = (pairs[0].name.view() == "state" && pairs[1].name.view() == "code") ||
                    (pairs[0].name.view() == "code" && pairs[1].name.view() == "state");
  // The state is compared before the code is looked at, so a request from another attempt gets kE2
  // whatever its code looks like.
  if (!both || state_pair == nullptr || code_pair == nullptr || !same_secret(state_pair->value.view(), state))
    return std::unexpected(kE2);
  const std::string_view code = code_pair->value.view();
  // One form is accepted, 64 lower-case hex digits; upper case is refused, not folded.
  if (code.size() != 64) return e1();
  for (char c : code)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return e1();
  return Secret(code);
}

// Built from fixed text alone: nothing from the request enters the page, so nothing has to be
// escaped.
std::string page(bool success) {
  // The dark colours stand here twice, for an explicit data-theme and for the system's preference,
  // and have to be changed together.
  static constexpr std::string_view palette =
      "/* The application's palette: this loopback page shares it and loads nothing. */\n"
      ":root{--ground:#f6f2e7;--panel:#fbf8f0;--ink:#241c17;--ink-soft:#55483f;--rule:#ded2bd;--green:#2e7d5b;"
      "--red:#c03b2e}\n"
      ":root[data-theme=\"dark\"]{--ground:#15161a;--panel:#1d1f24;--ink:#f2ebdc;--ink-soft:#a9a08f;--rule:#2e3037;"
      "--green:#3fa574;--red:#e0594a}\n"
      "@media (prefers-color-scheme: dark){:root:not([data-theme=\"light\"]){--ground:#15161a;--panel:#1d1f24;"
      "--ink:#f2ebdc;--ink-soft:#a9a08f;--rule:#2e3037;--green:#3fa574;--red:#e0594a}}\n";
  static constexpr std::string_view layout =
      ":root{color-scheme:light dark}\n"
      "*{box-sizing:border-box}\n"
      "body{margin:0;min-height:100vh;display:grid;place-items:center;padding:24px;background:var(--ground);"
      "color:var(--ink);font-family:ui-monospace,SFMono-Regular,Menlo,Consolas,\"Liberation Mono\",monospace;"
      "-webkit-font-smoothing:antialiased}\n"
      "main{width:min(100%, 560px);padding:clamp(28px, 7vw, 56px);border:1px solid var(--rule);border-radius:6px;"
      "background:var(--panel)}\n"
      ".wordmark{margin:0 0 40px;font-family:Rockwell,\"Rockwell Nova\",Georgia,\"Times New Roman\",serif;"
      "font-size:48px;font-weight:800;letter-spacing:-0.04em;line-height:1}\n"
      "h1{margin:0 0 16px;font-size:20px;font-weight:500;line-height:1.5}\n"
      ".guidance{margin:0;color:var(--ink-soft);font-size:14px;line-height:1.75}\n";
  const std::string_view heading = success ? "You're signed in to jeq." : "Sign-in could not be completed.";
  const std::string_view guidance = success ? "You can close this tab and return to jeq."
                                            : "Return to jeq and start sign-in again. You can close this tab.";
  std::string out;
  out += "<!doctype html>\n";
  out += "<html lang=\"en\"><head><meta charset=\"utf-8\">\n";
  out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  out += "<meta name=\"color-scheme\" content=\"light dark\"><meta name=\"referrer\" content=\"no-referrer\">\n";
  out += "<title>jeq sign-in</title><style>";
  out += palette;
  out += "\n";
  out += layout;
  out += "</style></head>\n";
  out += "<body><main><p class=\"wordmark\">jeq</p><h1>";
  out += heading;
  out += "</h1><p class=\"guidance\">";
  out += guidance;
  out += "</p></main></body></html>";
  return out;
}

// redirect_ok has three states: true redirects to the done page, false to the failed page, and
// none answers 400 without a redirect. The body reports success only for true.
std::string response(std::optional<bool> redirect_ok, std::string_view origin) {
  const std::string body = page(redirect_ok.value_or(false));
  std::string out = redirect_ok ? "HTTP/1.1 302 Found\r\n" : "HTTP/1.1 400 Bad Request\r\n";
  if (redirect_ok) {
    out += "Location: ";
    out += origin;
    out += *redirect_ok ? "/auth/desktop/done" : "/auth/desktop/failed";
    out += "\r\n";
  }
  out += "Content-Type: text/html; charset=utf-8\r\n";
  // Counts bytes, not characters, so it stays right if the page gains non-ASCII text.
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "Cache-Control: no-store\r\n";
  out += "Referrer-Policy: no-referrer\r\n";
  // Fits page(): inline styles are allowed and other resources are not, so a script, image or font
  // added there would be blocked.
  out += "Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'none'\r\n";
  out += "Connection: close\r\n";
  out += "\r\n";
  out += body;
  return out;
}

// Sends at most one response: the stream is reset at the end, and a Completion without a stream
// returns at once.
asio::awaitable<void> Completion::write(std::optional<bool> redirect_ok, std::string origin) {
  if (!stream_) co_return;
  // Must live in the coroutine's frame, because the buffer below only refers to it while the write
  // is pending.
  const std::string bytes = response(redirect_ok, origin);
  const auto ex = co_await asio::this_coro::executor;
  asio::steady_timer limit(ex, kWriteTime);
  // The first to end cancels the other, so a browser that does not read delays the caller by about
  // a second. The result is dropped because the socket is closed either way.
  auto raced = asio::async_write(*stream_, asio::buffer(bytes), kTuple) || limit.async_wait(kTuple);
  co_await std::move(raced);
  asio::error_code ignored;
  stream_->shutdown(tcp::socket::shutdown_both, ignored);
  stream_->close(ignored);
  stream_.reset();
}

// Callable only on an rvalue, which marks the Completion as spent. The write works on this object,
// so the object must outlive the await.
asio::awaitable<void> Completion::respond(bool ok, std::string origin) && {
  auto writing = write(ok, std::move(origin));
  co_await std::move(writing);
}

// Without a redirect the origin goes unused, hence the empty one.
asio::awaitable<void> Completion::offline() && {
  std::string origin;
  auto writing = write(std::nullopt, std::move(origin));
  co_await std::move(writing);
}

namespace {

// Waits until the slot's socket may have a connection; false once the slot
// is closed. The wait is started under the slot's lock, so a close from
// another thread either comes before it (and is seen) or ends it.
asio::awaitable<bool> readable(const std::shared_ptr<Slot>& slot) {
  auto start = [slot](auto handler) {
        std::unique_lock lock(slot->mutex);
        if (!slot->acceptor) {
          // Unlocks first and posts the handler instead of calling it, since an asynchronous
          // operation must not complete inside the call that starts it.
          lock.unlock();
          auto ex = asio::get_associated_executor(handler);
          asio::post(ex, [h = std::move(handler)]() mutable { h(asio::error_code(asio::error::bad_descriptor)); });
          return;
        }
        // A later close aborts this wait, and the error makes readable answer false, just as for a
        // slot that was already closed.
        slot->acceptor->async_wait(tcp::acceptor::wait_read, std::move(handler));
  };
  const auto [ec] = co_await asio::async_initiate<decltype(kTuple), void(asio::error_code)>(std::move(start), kTuple);
  co_return !ec;
}

// One byte per read until the head ends, fails or grows too long.
asio::awaitable<Result<Secret>> read_head(tcp::socket& stream, Secret& head, const tcp::endpoint& peer,
                                          std::uint16_t port, std::string_view state) {
  // The head belongs to the caller, which can therefore still see after a timeout whether any byte
  // came. Single reads take nothing beyond the blank line.
  for (;;) {
    char byte = 0;
    auto [ec, n] = co_await stream.async_read_some(asio::buffer(&byte, 1), kTuple);
    if (ec || n == 0) co_return std::unexpected(std::string("Incomplete browser callback. Please retry."));
    head.push_back(byte);
    // The byte may be part of the code or the state, so no copy stays in the frame.
    OPENSSL_cleanse(&byte, 1);
    // Tested before the limit, so a head that is complete at exactly 8192 bytes is still checked.
    if (head.size() >= 4 && head.ends_with("\r\n\r\n")) co_return validate(head.view(), peer, port, state);
    if (head.size() >= kHeadLimit) co_return std::unexpected(std::string("Invalid browser callback. Please retry."));
  }
}

}  // namespace

// Takes the flow by value: its Listener goes with the coroutine's frame, so the port is closed on
// every way out, even when the coroutine is destroyed while waiting.
asio::awaitable<Result<Callback>> Flow::callback(Flow attempt, std::string origin_text) {
  Flow flow = std::move(attempt);
  const std::string origin = std::move(origin_text);
  const auto ex = co_await asio::this_coro::executor;
  const std::shared_ptr<Slot> slot = flow.listener_.slot();
  for (;;) {
    tcp::socket stream(ex);
    tcp::endpoint peer;
    // Tries the accept first and waits only when no connection is pending. Readiness is just a
    // hint, as the connection may be gone by then, so the accept is tried again after each wait.
    for (;;) {
      asio::error_code ec;
      {
        std::lock_guard lock(slot->mutex);
        if (!slot->acceptor) {
          ec = asio::error::bad_descriptor;
        } else {
          slot->acceptor->accept(stream, peer, ec);
        }
      }
      if (!ec) break;
      if (ec == asio::error::would_block || ec == asio::error::try_again) {
        const bool ready = co_await readable(slot);
        if (ready) continue;
      }
      slot->close();
      co_return std::unexpected(std::string("Could not receive browser sign-in. Please retry."));
    }

    Secret head;
    head.reserve(kHeadLimit);
    asio::steady_timer limit(ex, kHeadTime);
    auto reading = read_head(stream, head, peer, flow.port_, flow.state_.view()) || limit.async_wait(kTuple);
    auto raced = co_await std::move(reading);
    // This stands if the timer wins; index 0 means that read_head ended first, with a code or with
    // its own error.
    Result<Secret> outcome = std::unexpected(std::string("Browser callback timed out. Please retry."));
    if (raced.index() == 0) outcome = std::move(std::get<0>(raced));
    // A connection that closed or timed out without sending a byte, as browsers may open ahead of
    // need, does not use up the attempt; listening goes on.
    if (head.empty()) {
      asio::error_code ignored;
      stream.close(ignored);
      continue;
    }
    // The head holds the code and the state, and neither is needed in it once the outcome is
    // known.
    head.wipe();
    // The first connection that sent data ends the listening, before any answer goes out and
    // whether or not it passed.
    slot->close();
    if (outcome) {
      // The state has served its purpose here. The verifier leaves together with the code, and the
      // browser waits until the caller answers through the Completion.
      flow.state_.wipe();
      co_return Callback{std::move(*outcome), std::move(flow.verifier_), Completion(std::move(stream))};
    }
    // Covers a failed check, a broken read and a timeout after partial data alike: the browser
    // gets the failure redirect, and only then does the caller get the error.
    Completion refused(std::move(stream));
    auto answering = std::move(refused).respond(false, origin);
    co_await std::move(answering);
    co_return std::unexpected(outcome.error());
  }
}

}  // namespace app_lib::loopback
