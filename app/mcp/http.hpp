#pragma once
// One HTTP/1.1 request read from a connected socket, bounded in every way a
// client could stretch it: the head's bytes and header count, the body's
// size, and the time the whole request may take to arrive. Then one
// response, and the connection is closed.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace app_lib::mcp::http {

struct Limits {
  std::size_t head = 64 * 1024;  // request line and headers, line ends included
  std::size_t headers = 100;
  std::size_t body = 4 * 1024 * 1024;
  std::chrono::milliseconds whole{2000};  // from the accept to the body's last byte
  std::chrono::milliseconds write{5000};  // the response, without progress
};

struct Request {
  std::string method, target;
  std::vector<std::pair<std::string, std::string>> headers;  // as sent, in order
  std::string body;

  // The first header of that name, ignoring ASCII case.
  const std::string* header(std::string_view name) const;
};

struct Response {
  int status = 200;
  std::string content_type;  // none when empty
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// Plain text with that status.
Response text(int status, std::string body);

// What to do with a request whose head has been read, before its body is:
// a response refuses it at once, none reads the body.
using Screen = std::function<std::optional<Response>(const Request&)>;

// Reads one request from fd, screens its head, reads its body and answers
// it; a request that does not arrive in time, or a connection that fails,
// is closed without an answer. Closes fd.
void serve(int fd, const Limits& limits, const Screen& screen, const std::function<Response(Request&)>& answer);

}  // namespace app_lib::mcp::http
