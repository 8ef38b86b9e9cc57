#include "mcp.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <httplib.h>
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

// Requests being read or answered at once; more wait in the listen queue.
constexpr std::size_t kConnections = 128;

// Only what one listener of this machine needs: no SO_REUSEPORT, so a second
// listener on the port is refused, and no child program inherits the port.
void socket_options(int sock) {
  int yes = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  fcntl(sock, F_SETFD, FD_CLOEXEC);
}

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

// Hands each connection on from the thread that accepted it (Server below
// gives it a reader of its own).
struct Inline final : httplib::TaskQueue {
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

}  // namespace

std::string address(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port) + std::string(PATH); }

nlohmann::ordered_json to_json(const Serving& serving) {
  nlohmann::ordered_json out;
  out["running"] = serving.running;
  out["url"] = serving.url;
  out["trouble"] = serving.trouble ? nlohmann::ordered_json(*serving.trouble) : nlohmann::ordered_json(nullptr);
  return out;
}

// The HTTP layer's accept loop, with each accepted connection read on a
// thread of its own: a slow or idle client costs its own thread the read's
// deadline and nobody else anything.
class Server final : public httplib::Server {
 public:
  explicit Server(std::function<void(int)> take) : take_(std::move(take)) {}
  // The system's usual listen queue in place of the library's 5.
  void widen_queue() { ::listen(svr_sock_, SOMAXCONN); }

 private:
  bool process_and_close_socket(socket_t sock) override {
    take_(sock);
    return true;
  }
  std::function<void(int)> take_;
};

struct Endpoint::Impl {
  Server server{[this](int fd) { take(fd); }};
  // One request answered at a time, its lines in order; each line under the
  // session's own mutex.
  std::mutex answering;
  std::mutex session_mutex;
  jeq_mcp::Session session;
  std::uint16_t port = 0;
  std::thread thread;
  std::atomic<bool> finished{false};
  // The connections being served, so that stopping can end them.
  std::mutex connections_mutex;
  std::condition_variable connections_changed;
  std::set<int> connections;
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

  // Serves one accepted connection on a thread of its own, once fewer than
  // kConnections are being served.
  void take(int fd) {
    // The server accepts without SOCK_CLOEXEC: marked before anything of it
    // is read, on the accepting thread, so no shell started later inherits it.
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    std::unique_lock lock(connections_mutex);
    connections_changed.wait(lock, [this] { return stopping || connections.size() < kConnections; });
    if (stopping) {
      ::close(fd);
      return;
    }
    connections.insert(fd);
    try {
      std::thread([this, fd] {
        pthread_setname_np(pthread_self(), "jeq-mcp-read");
        http::serve(
            fd, http::Limits{.body = MAX_BODY}, [this](const http::Request& req) { return check(req); },
            [this](http::Request& req) { return answer(req.body); });
        std::lock_guard done(connections_mutex);
        connections.erase(fd);
        connections_changed.notify_all();
      }).detach();
    } catch (const std::system_error&) {
      connections.erase(fd);
      ::close(fd);
    }
  }

  // Ends every connection still being read and waits for their threads.
  void end_connections() {
    std::unique_lock lock(connections_mutex);
    stopping = true;
    for (int fd : connections) ::shutdown(fd, SHUT_RDWR);
    connections_changed.wait(lock, [this] { return connections.empty(); });
  }

  void configure() {
    server.new_task_queue = [] { return new Inline; };
    server.set_address_family(AF_INET);
    server.set_socket_options(socket_options);
  }
};

Endpoint::Endpoint(const jeq_rust::extract::Parallel& parallel) : impl_(std::make_unique<Impl>(parallel)) {
  impl_->configure();
}

Endpoint::~Endpoint() {
  if (!impl_) return;
  stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  impl_->end_connections();
}

std::expected<std::uint16_t, std::string> Endpoint::listen(std::uint16_t port) {
  errno = 0;
  int bound = -1;
  if (port == 0) {
    bound = impl_->server.bind_to_any_port("127.0.0.1");
  } else if (impl_->server.bind_to_port("127.0.0.1", port)) {
    bound = port;
  }
  if (bound <= 0) {
    const std::string why = errno != 0 ? std::strerror(errno) : "the address cannot be bound";
    return std::unexpected("could not listen on 127.0.0.1:" + std::to_string(port) + ": " + why +
                           ". Another jeq may already be running.");
  }
  impl_->port = static_cast<std::uint16_t>(bound);
  impl_->server.widen_queue();
  return impl_->port;
}

std::expected<void, std::string> Endpoint::serve() {
  try {
    impl_->thread = std::thread([impl = impl_.get()] {
      pthread_setname_np(pthread_self(), "jeq-mcp");
      impl->server.listen_after_bind();
      impl->finished.store(true);
    });
  } catch (const std::system_error& e) {
    return std::unexpected(std::string(e.what()));
  }
  return {};
}


void Endpoint::stop() {
  // The server ignores a stop that comes before its loop has begun.
  if (impl_->thread.joinable())
    while (!impl_->server.is_running() && !impl_->finished.load()) std::this_thread::yield();
  impl_->server.stop();
}

void Endpoint::detach() {
  if (impl_->thread.joinable()) impl_->thread.detach();
  // The thread still uses the endpoint: it lives as long as the process.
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
