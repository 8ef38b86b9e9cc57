#include "mcp.hpp"

#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "app/mcp/http.hpp"
#include "app/mcp/notices.hpp"
#include "app/os/digest/sha1.hpp"
#include "app/os/parallel/parallel.hpp"
#include "app/text/utf8.hpp"
#include "jeq_mcp/mcp.hpp"

namespace app_lib::mcp {
namespace {

// Connections waiting for a reader beyond these stay in the listen queue.
constexpr std::size_t kReaders = 128;
// Readers kept waiting in accept once their connection is done; more end.
constexpr std::size_t kSpare = 4;

// An Origin reduced to its host: the text after "://", up to a "/", without
// a numeric port and without brackets.
std::string origin_host(std::string_view origin) {
  std::string_view host = origin;
  if (const auto scheme = host.find("://"); scheme != std::string_view::npos) {
    host = host.substr(scheme + 3);
    host = host.substr(0, host.find("://"));
  }
  host = host.substr(0, host.find('/'));
  if (const auto colon = host.rfind(':'); colon != std::string_view::npos) {
    const auto port = host.substr(colon + 1);
    if (port.find_first_not_of("0123456789") == std::string_view::npos) host = host.substr(0, colon);
  }
  while (host.starts_with('[')) host.remove_prefix(1);
  while (host.ends_with(']')) host.remove_suffix(1);
  return std::string(host);
}

bool local_origin(std::string_view origin) {
  const std::string host = origin_host(origin);
  return host == "localhost" || host == "127.0.0.1" || host == "::1";
}

bool local_host(std::string_view host, std::uint16_t port) {
  const std::string suffix = ":" + std::to_string(port);
  if (host.ends_with(suffix)) host.remove_suffix(suffix.size());
  if (host == "127.0.0.1" || host == "[::1]") return true;
  if (host.size() != 9) return false;
  for (std::size_t i = 0; i < host.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(host[i])) != "localhost"[i]) return false;
  return true;
}

}  // namespace

std::string address(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port) + std::string(PATH); }

nlohmann::ordered_json to_json(const Serving& serving) {
  nlohmann::ordered_json out;
  out["running"] = serving.running;
  out["url"] = serving.url;
  out["trouble"] = serving.trouble ? nlohmann::ordered_json(*serving.trouble) : nlohmann::ordered_json(nullptr);
  return out;
}

struct Endpoint::Impl {
  // One request answered at a time, its lines in order; each line under the
  // session's own mutex.
  std::mutex answering;
  std::mutex session_mutex;
  jeq_mcp::Session session;
  int listener = -1;
  std::uint16_t port = 0;
  // The readers: each waits in accept, then reads and answers its one
  // connection, so a slow or idle client costs its own reader the read's
  // deadline and nobody else anything. Readers are kept for the next
  // connection rather than started per accept.
  std::mutex readers_mutex;
  std::condition_variable readers_changed;
  std::size_t readers = 0, waiting = 0;
  std::set<int> connections;  // being served, so that stopping can end them
  bool stopping = false;

  explicit Impl(const jeq_rust::extract::Parallel& parallel) : session(parallel, digest::blob_id, inotify_notices()) {}

  // The checks, before anything of the body is read.
  std::optional<http::Response> check(const http::Request& req) const {
    if (const std::string* origin = req.header("Origin"); origin && !local_origin(*origin))
      return http::text(403, "jeq only answers this port for programs on this machine. Refused an Origin of " +
                                 *origin + ".");
    if (const std::string* host = req.header("Host"); host && !local_host(*host, port))
      return http::text(403, "jeq only answers this port for programs on this machine. Refused a Host of " + *host +
                                 ".");
    if (req.target != PATH) return http::text(404, "not here");
    // A GET may only open an event stream, which this server does not offer.
    if (req.method == "GET") return http::Response{405, {}, {{"Allow", "POST"}}, {}};
    return std::nullopt;
  }

  http::Response answer(std::string_view body) {
    if (!text::is_utf8(body)) return http::text(400, "unreadable body");
    std::vector<std::string_view> lines;
    for (std::string_view rest = body;;) {
      const auto end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
      if (!jeq_mcp::trim(line).empty()) lines.push_back(line);
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
    if (lines.size() > MAX_MESSAGES) return http::text(413, "too many messages in one request");
    std::lock_guard in_turn(answering);
    std::vector<std::string> replies;
    std::size_t replied = 0;
    for (const std::string_view line : lines) {
      std::optional<std::string> reply;
      if (replied > MAX_REPLIES) {
        reply = jeq_mcp::decline(line, -32000, "reply too large");
      } else {
        std::lock_guard lock(session_mutex);
        reply = session.handle(line);
      }
      if (!reply) continue;
      replied += reply->size();
      replies.push_back(std::move(*reply));
    }
    if (replies.empty()) return http::Response{202, {}, {}, {}};
    std::string out;
    if (replies.size() == 1) {
      out = std::move(replies.front());
    } else {
      out = "[";
      for (std::size_t i = 0; i < replies.size(); ++i) out += (i ? "," : "") + replies[i];
      out += "]";
    }
    return http::Response{200, "application/json", {}, std::move(out)};
  }

  // Under readers_mutex: one more reader waiting in accept. False when the
  // thread could not be started.
  bool add_reader() {
    try {
      std::thread([this] { read(); }).detach();
    } catch (const std::system_error&) {
      return false;
    }
    ++readers;
    ++waiting;
    return true;
  }

  void read() {
    pthread_setname_np(pthread_self(), "jeq-mcp");
    for (;;) {
      // SOCK_CLOEXEC marks the connection in the accept itself, so no shell
      // started meanwhile inherits it.
      const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      const int why = errno;
      std::unique_lock lock(readers_mutex);
      if (stopping) {
        if (fd >= 0) ::close(fd);
        break;
      }
      if (fd < 0) {
        lock.unlock();
        // Out of descriptors or memory: wait a moment rather than spin.
        if (why == EMFILE || why == ENFILE || why == ENOBUFS || why == ENOMEM)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      connections.insert(fd);
      // Keep someone accepting while this connection is served.
      if (--waiting == 0 && readers < kReaders) (void)add_reader();
      lock.unlock();
      http::serve(
          fd, http::Limits{.body = MAX_BODY}, [this](const http::Request& req) { return check(req); },
          [this](http::Request& req) { return answer(req.body); });
      lock.lock();
      connections.erase(fd);
      if (stopping || waiting >= kSpare) {
        --readers;
        readers_changed.notify_all();
        return;
      }
      ++waiting;
    }
    --readers;
    --waiting;
    readers_changed.notify_all();
  }

  // Ends every connection still being read, and waits until no reader is left.
  void end_readers() {
    std::unique_lock lock(readers_mutex);
    stopping = true;
    if (listener >= 0) ::shutdown(listener, SHUT_RDWR);
    for (int fd : connections) ::shutdown(fd, SHUT_RDWR);
    readers_changed.wait(lock, [this] { return readers == 0; });
  }
};

Endpoint::Endpoint(const jeq_rust::extract::Parallel& parallel) : impl_(std::make_unique<Impl>(parallel)) {}

Endpoint::~Endpoint() {
  if (!impl_) return;
  impl_->end_readers();
  if (impl_->listener >= 0) ::close(impl_->listener);
}

std::expected<std::uint16_t, std::string> Endpoint::listen(std::uint16_t port) {
  // Only what one listener of this machine needs: no SO_REUSEPORT, so a
  // second listener on the port is refused, and no child program inherits it.
  const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int yes = 1;
  if (sock < 0 || ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
      ::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(sock, SOMAXCONN) != 0 ||
      ::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    const std::string why = std::strerror(errno);
    if (sock >= 0) ::close(sock);
    return std::unexpected("could not listen on 127.0.0.1:" + std::to_string(port) + ": " + why +
                           ". Another jeq may already be running.");
  }
  if (impl_->listener >= 0) ::close(impl_->listener);
  impl_->listener = sock;
  impl_->port = ntohs(addr.sin_port);
  return impl_->port;
}

std::expected<void, std::string> Endpoint::serve() {
  std::lock_guard lock(impl_->readers_mutex);
  if (impl_->listener < 0) return std::unexpected(std::string("not listening"));
  if (impl_->stopping || impl_->readers > 0) return {};
  if (!impl_->add_reader()) return std::unexpected(std::string("could not start a thread"));
  return {};
}

void Endpoint::stop() {
  std::lock_guard lock(impl_->readers_mutex);
  impl_->stopping = true;
  if (impl_->listener >= 0) ::shutdown(impl_->listener, SHUT_RDWR);
}

void Endpoint::detach() {
  // The readers still use the endpoint: it lives as long as the process.
  (void)impl_.release();
}

// ---- the application's endpoint ----

namespace {

std::atomic<bool> running{false};
std::atomic<std::uint16_t> serving_port{PORT};
std::mutex trouble_mutex;
std::optional<std::string> trouble;

void keep_trouble(std::string why) {
  running.store(false);
  std::lock_guard lock(trouble_mutex);
  trouble = std::move(why);
}

}  // namespace

void start(std::uint16_t port) {
  if (running.exchange(true)) return;
  serving_port.store(port);
  Endpoint endpoint(parallel::threads());
  auto bound = endpoint.listen(port);
  if (!bound) return keep_trouble(bound.error());
  serving_port.store(*bound);
  if (auto served = endpoint.serve(); !served)
    return keep_trouble("could not start the MCP server: " + served.error());
  endpoint.detach();
}

Serving state() {
  Serving serving{running.load(), address(serving_port.load()), std::nullopt};
  std::lock_guard lock(trouble_mutex);
  serving.trouble = trouble;
  return serving;
}

}  // namespace app_lib::mcp
