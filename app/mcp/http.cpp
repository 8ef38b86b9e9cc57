#include "http.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <expected>

namespace app_lib::mcp::http {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kText = "text/plain; charset=UTF-8";

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

const char* reason(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 202: return "Accepted";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    default: return "Unknown";
  }
}

// Every byte of out, each wait for room bounded by the limit. `more` holds
// back a last partial segment for what follows (the FIN of the shutdown).
bool send_all(int fd, std::string_view out, std::chrono::milliseconds limit, bool more = false) {
  const int flags = MSG_NOSIGNAL | MSG_DONTWAIT | (more ? MSG_MORE : 0);
  // The send is tried first: there is room for most answers at once.
  while (!out.empty()) {
    const ssize_t n = ::send(fd, out.data(), out.size(), flags);
    if (n > 0) {
      out.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) return false;
    if (errno == EINTR) continue;
    pollfd p{fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(limit.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
  }
  return true;
}

// The response, its last bytes left for the shutdown that follows to send
// with the FIN.
void respond(int fd, const Response& res, std::chrono::milliseconds limit) {
  std::string out = "HTTP/1.1 " + std::to_string(res.status) + " " + reason(res.status) + "\r\n";
  if (!res.content_type.empty()) out += "Content-Type: " + res.content_type + "\r\n";
  for (const auto& [name, value] : res.headers) out += name + ": " + value + "\r\n";
  out += "Content-Length: " + std::to_string(res.body.size()) + "\r\nConnection: close\r\n\r\n";
  if (out.size() + res.body.size() <= 64 * 1024) {
    out += res.body;
    send_all(fd, out, limit, true);
  } else if (send_all(fd, out, limit, true)) {
    send_all(fd, res.body, limit, true);
  }
}

// The connection's bytes as they arrive, until the request's deadline.
class Input {
 public:
  Input(int fd, Clock::time_point until) : fd_(fd), until_(until) {}
  std::string bytes;

  // More bytes; false at the deadline, the end of the stream or a failure.
  // The read is tried before waiting: a request has mostly arrived by the
  // time its connection is taken.
  bool more() {
    char buffer[16384];
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until_ - Clock::now()).count();
      if (left <= 0) return false;
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        bytes.append(buffer, static_cast<std::size_t>(n));
        return true;
      }
      if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) return false;
      if (errno == EINTR) continue;
      pollfd p{fd_, POLLIN, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(left));
      if (ready < 0 && errno != EINTR) return false;
      if (ready == 0) return false;
    }
  }

 private:
  int fd_;
  Clock::time_point until_;
};

struct Fault {
  std::optional<Response> response;  // none: close without an answer
};

Fault refusal(int status, std::string text_body) { return {http::text(status, std::move(text_body))}; }

// Where the head ends (after its blank line) once it is all there; a refusal
// when it is too large or too many lines long, none when it did not arrive.
std::expected<std::size_t, Fault> head_end(Input& in, const Limits& limits) {
  std::size_t scanned = 0, lines = 0;
  for (;;) {
    for (std::size_t nl; (nl = in.bytes.find('\n', scanned)) != std::string::npos; scanned = nl + 1) {
      const std::size_t start = scanned;
      if (nl == start || (nl == start + 1 && in.bytes[start] == '\r')) return nl + 1;
      if (++lines > limits.headers + 1 || nl + 1 > limits.head)
        return std::unexpected(refusal(431, "request header fields too large"));
    }
    if (in.bytes.size() > limits.head) return std::unexpected(refusal(431, "request header fields too large"));
    if (!in.more()) return std::unexpected(Fault{});
  }
}

std::expected<Request, Fault> parse_head(std::string_view head) {
  const Fault bad = refusal(400, "bad request");
  Request req;
  bool first = true;
  while (!head.empty()) {
    const auto nl = head.find('\n');
    std::string_view line = head.substr(0, nl);
    head.remove_prefix(nl == std::string_view::npos ? head.size() : nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) break;
    if (first) {
      first = false;
      const auto a = line.find(' '), b = line.rfind(' ');
      if (a == std::string_view::npos || a == b || a == 0) return std::unexpected(bad);
      req.method = line.substr(0, a);
      req.target = line.substr(a + 1, b - a - 1);
      if (req.target.empty() || !line.substr(b + 1).starts_with("HTTP/1.")) return std::unexpected(bad);
      continue;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0 ||
        line.substr(0, colon).find_first_of(" \t") != std::string_view::npos)
      return std::unexpected(bad);
    req.headers.emplace_back(line.substr(0, colon), trim(line.substr(colon + 1)));
  }
  if (first) return std::unexpected(bad);
  return req;
}

struct Framing {
  bool chunked = false;
  std::size_t length = 0;
};

// How the body is framed, refused before any of it is read (and before a
// client waiting to send it is told to go on).
std::expected<Framing, Fault> framing(const Request& req, const Limits& limits) {
  const Fault unreadable = refusal(400, "unreadable body");
  const std::string* declared = req.header("Content-Length");
  if (const std::string* coding = req.header("Transfer-Encoding")) {
    if (!same_name(*coding, "chunked") || declared) return std::unexpected(unreadable);
    return Framing{true, 0};
  }
  if (!declared) return Framing{};
  std::size_t length = 0;
  const auto [end, error] = std::from_chars(declared->data(), declared->data() + declared->size(), length);
  if (error == std::errc::result_out_of_range) return std::unexpected(refusal(413, "request body too large"));
  if (declared->empty() || error != std::errc() || end != declared->data() + declared->size())
    return std::unexpected(unreadable);
  for (const auto& [name, value] : req.headers)
    if (same_name(name, "Content-Length") && value != *declared) return std::unexpected(unreadable);
  if (length > limits.body) return std::unexpected(refusal(413, "request body too large"));
  return Framing{false, length};
}

// The body after the head.
std::expected<std::string, Fault> read_body(Input& in, std::size_t at, const Framing& frame, const Limits& limits) {
  const Fault unreadable = refusal(400, "unreadable body");
  const Fault too_large = refusal(413, "request body too large");
  if (frame.chunked) {
    std::string body;
    for (;;) {
      std::size_t nl;
      while ((nl = in.bytes.find('\n', at)) == std::string::npos) {
        if (in.bytes.size() - at > 1024) return std::unexpected(unreadable);
        if (!in.more()) return std::unexpected(Fault{});
      }
      std::string_view line(in.bytes.data() + at, nl - at);
      line = trim(line.substr(0, line.find_first_of(";\r")));
      std::size_t size = 0;
      const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), size, 16);
      if (line.empty() || error != std::errc() || end != line.data() + line.size()) {
        if (error == std::errc::result_out_of_range) return std::unexpected(too_large);
        return std::unexpected(unreadable);
      }
      at = nl + 1;
      if (size == 0) {
        // Trailers, up to the blank line; nothing of them is kept.
        for (;;) {
          while ((nl = in.bytes.find('\n', at)) == std::string::npos) {
            if (in.bytes.size() - at > limits.head) return std::unexpected(unreadable);
            if (!in.more()) return std::unexpected(Fault{});
          }
          const bool blank = nl == at || (nl == at + 1 && in.bytes[at] == '\r');
          at = nl + 1;
          if (blank) return body;
        }
      }
      if (size > limits.body - body.size()) return std::unexpected(too_large);
      while (in.bytes.size() < at + size + 2)
        if (!in.more()) return std::unexpected(Fault{});
      body.append(in.bytes, at, size);
      at += size;
      if (in.bytes.compare(at, 2, "\r\n") != 0) return std::unexpected(unreadable);
      at += 2;
      // Keep only what is still to be read.
      in.bytes.erase(0, at);
      at = 0;
    }
  }
  while (in.bytes.size() - at < frame.length)
    if (!in.more()) return std::unexpected(Fault{});
  return in.bytes.substr(at, frame.length);
}

// What the client still sends after the answer is read and dropped for a
// moment, so that closing does not reset the connection under the answer.
// A client whose whole request was read has nothing more to send: unless
// bytes are already waiting, the connection is closed at once.
void linger(int fd, bool whole) {
  ::shutdown(fd, SHUT_WR);
  char buffer[16384];
  if (whole) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n <= 0) return;
  }
  const auto until = Clock::now() + std::chrono::milliseconds(500);
  for (std::size_t drained = 0; drained < 8 * 1024 * 1024;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n <= 0) return;
    drained += static_cast<std::size_t>(n);
  }
}

}  // namespace

const std::string* Request::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (same_name(key, name)) return &value;
  return nullptr;
}

Response text(int status, std::string body) { return Response{status, kText, {}, std::move(body)}; }

void serve(int fd, const Limits& limits, const Screen& screen, const std::function<Response(Request&)>& answer) {
  Input in(fd, Clock::now() + limits.whole);
  const auto finish = [&](const std::optional<Response>& res, bool whole = false) {
    if (res) {
      respond(fd, *res, limits.write);
      linger(fd, whole);
    }
    ::close(fd);
  };
  auto end = head_end(in, limits);
  if (!end) return finish(end.error().response);
  auto req = parse_head(std::string_view(in.bytes).substr(0, *end));
  if (!req) return finish(req.error().response);
  if (auto refused = screen(*req)) return finish(refused);
  const auto frame = framing(*req, limits);
  if (!frame) return finish(frame.error().response);
  if (const std::string* expect = req->header("Expect"); expect && same_name(*expect, "100-continue"))
    if (!send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n", limits.write)) return finish(std::nullopt);
  auto body = read_body(in, *end, *frame, limits);
  if (!body) return finish(body.error().response);
  req->body = std::move(*body);
  finish(answer(*req), true);
}

}  // namespace app_lib::mcp::http
