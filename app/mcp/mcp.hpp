#pragma once
// The loopback MCP endpoint: HTTP/1.1 on 127.0.0.1 only, answering one
// request at a time, each body line handed to the protocol core under the
// session's mutex.
//
// Before a body is read a request must pass three checks: an Origin, when
// sent, of this machine (403); a Host, when sent, naming this machine and
// port (403, against DNS rebinding); the raw target exactly "/mcp" (404).
// Bodies over 4 MiB get 413, heads over 64 KiB or 100 headers 431. Each
// connection carries one request, read within 2 s of its accept by a
// "jeq-mcp" thread of its own (up to 128 at once; a few wait on in accept
// for the next ones), so no client holds another's answer; requests are then
// answered one at a time.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "jeq_rust/parallel.hpp"

namespace app_lib::mcp {

inline constexpr std::uint16_t PORT = 8394;
inline constexpr std::string_view PATH = "/mcp";
inline constexpr std::size_t MAX_BODY = 4 * 1024 * 1024;
// A body of more messages is refused (413) before any runs.
inline constexpr std::size_t MAX_MESSAGES = 64;
// Once the replies of a body pass this, its later requests are answered
// -32000 "reply too large" without being run.
inline constexpr std::size_t MAX_REPLIES = 64 * 1024 * 1024;

// "http://127.0.0.1:{port}/mcp"
std::string address(std::uint16_t port = PORT);

// The answer of "mcp_state".
struct Serving {
  bool running = false;
  std::string url;
  std::optional<std::string> trouble;
};
// {"running", "url", "trouble"}, in this order.
nlohmann::ordered_json to_json(const Serving& serving);

// Starts the application's endpoint once: listens on 127.0.0.1:port (0: any
// free port) and serves on its own thread, never joined. A failure to listen
// or to start the thread is kept as the trouble; a later call tries again
// only after such a failure.
void start(std::uint16_t port = PORT);
Serving state();

// One endpoint; the application's is made by `start`. Tests make their own.
class Endpoint {
 public:
  // parallel spreads a scan's parsing; it must outlive the endpoint.
  explicit Endpoint(const jeq_rust::extract::Parallel& parallel);
  ~Endpoint();  // stops serving and waits for its threads
  Endpoint(const Endpoint&) = delete;
  Endpoint& operator=(const Endpoint&) = delete;

  // Binds 127.0.0.1:port and listens; answers the bound port, or why not
  // ("could not listen on 127.0.0.1:{port}: {system's text}. Another jeq may
  // already be running.").
  [[nodiscard]] std::expected<std::uint16_t, std::string> listen(std::uint16_t port);
  // Serves on "jeq-mcp" threads until stopped.
  [[nodiscard]] std::expected<void, std::string> serve();
  void stop();
  // Lets the serving threads run on when the endpoint is dropped.
  void detach();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace app_lib::mcp
