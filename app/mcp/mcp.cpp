#include "mcp.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>

#include <atomic>
#include <charconv>
#include <cerrno>
#include <cstring>
#include <httplib.h>
#include <mutex>
#include <thread>

#include "app/mcp/notices.hpp"
#include "app/os/digest/sha1.hpp"
#include "app/os/parallel/parallel.hpp"
#include "app/text/utf8.hpp"
#include "jeq_mcp/mcp.hpp"

namespace app_lib::mcp {
namespace {

constexpr const char* kText = "text/plain; charset=UTF-8";
constexpr time_t kTimeout = 5;

void refuse(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text, kText);
}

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

// Whether fd is a connection on this port not yet marked close-on-exec;
// if so it is marked.
bool marked_now(int fd, std::uint16_t port) {
  const int flags = fd > 2 ? fcntl(fd, F_GETFD) : -1;
  if (flags < 0 || (flags & FD_CLOEXEC) != 0) return false;
  sockaddr_in local{};
  socklen_t len = sizeof local;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0 || local.sin_family != AF_INET ||
      ntohs(local.sin_port) != port)
    return false;
  fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  return true;
}

// The server accepts without SOCK_CLOEXEC and passes the socket on unseen:
// this port's connection is marked close-on-exec moments after the accept,
// before anything of it is read. The kernel hands out the lowest free
// descriptor and connections come one at a time, so the last one's number
// is nearly always the new one's: the process's descriptors are listed
// only when it is not.
int mark_connection(std::uint16_t port, int last) {
  if (last >= 0 && marked_now(last, port)) return last;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int found = -1;
  while (const dirent* entry = readdir(dir)) {
    const int fd = std::atoi(entry->d_name);
    if (marked_now(fd, port)) found = fd;
  }
  closedir(dir);
  return found;
}

// Runs each connection on the thread that accepted it: one request at a
// time, the rest waiting in the listen queue.
struct Inline final : httplib::TaskQueue {
  explicit Inline(std::uint16_t p) : port(p) {}
  void enqueue(std::function<void()> fn) override {
    last = mark_connection(port, last);
    fn();
  }
  void shutdown() override {}
  std::uint16_t port;
  int last = -1;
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

struct Endpoint::Impl {
  httplib::Server server;
  std::mutex session_mutex;
  jeq_mcp::Session session;
  std::uint16_t port = 0;
  std::thread thread;
  std::atomic<bool> finished{false};

  explicit Impl(const jeq_rust::extract::Parallel& parallel) : session(parallel, digest::blob_id, inotify_notices()) {}

  // The checks, before anything of the body is read.
  httplib::Server::HandlerResponse check(const httplib::Request& req, httplib::Response& res) {
    if (req.has_header("Origin")) {
      const std::string origin = req.get_header_value("Origin");
      if (!local_origin(origin)) {
        refuse(res, 403, "jeq only answers this port for programs on this machine. Refused an Origin of " + origin + ".");
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    if (req.has_header("Host")) {
      const std::string host = req.get_header_value("Host");
      if (!local_host(host, port)) {
        refuse(res, 403, "jeq only answers this port for programs on this machine. Refused a Host of " + host + ".");
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    if (req.target != PATH) {
      refuse(res, 404, "not here");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.has_header("Content-Length")) {
      const std::string length = req.get_header_value("Content-Length");
      std::uint64_t n = 0;
      const auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), n);
      if (error == std::errc::result_out_of_range || (error == std::errc() && n > MAX_BODY)) {
        refuse(res, 413, "request body too large");
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    return httplib::Server::HandlerResponse::Unhandled;
  }

  // The whole body, at most MAX_BODY bytes, however it is framed.
  void read_and_answer(const httplib::ContentReader& read, httplib::Response& res) {
    std::string body;
    bool over = false;
    const bool whole = read([&](const char* data, std::size_t n) {
      if (body.size() + n > MAX_BODY) return !(over = true);
      body.append(data, n);
      return true;
    });
    if (over) return refuse(res, 413, "request body too large");
    if (!whole) return refuse(res, 400, "unreadable body");
    answer(body, res);
  }

  void answer(std::string_view body, httplib::Response& res) {
    if (!text::is_utf8(body)) return refuse(res, 400, "unreadable body");
    std::vector<std::string> replies;
    std::string_view rest = body;
    while (true) {
      const auto end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
      if (!jeq_mcp::trim(line).empty()) {
        std::lock_guard lock(session_mutex);
        if (auto reply = session.handle(line)) replies.push_back(std::move(*reply));
      }
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
    if (replies.empty()) {
      res.status = 202;
      return;
    }
    std::string out;
    if (replies.size() == 1) {
      out = std::move(replies.front());
    } else {
      out = "[";
      for (std::size_t i = 0; i < replies.size(); ++i) out += (i ? "," : "") + replies[i];
      out += "]";
    }
    res.status = 200;
    res.set_content(out, "application/json");
  }

  void configure() {
    server.new_task_queue = [this] { return new Inline(port); };
    server.set_address_family(AF_INET);
    server.set_socket_options(socket_options);
    server.set_keep_alive_max_count(1);
    server.set_read_timeout(kTimeout, 0);
    server.set_write_timeout(kTimeout, 0);
    server.set_payload_max_length(MAX_BODY);
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) { return check(req, res); });
    // A client waiting to send its body hears of a refusal first.
    server.set_expect_100_continue_handler([this](const httplib::Request& req, httplib::Response& res) {
      return check(req, res) == httplib::Server::HandlerResponse::Handled ? res.status : 100;
    });
    // A GET may only open an event stream, which this server does not offer.
    const auto get = [](const httplib::Request&, httplib::Response& res) {
      res.status = 405;
      res.set_header("Allow", "POST");
    };
    const auto handle = [this](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& read) {
      read_and_answer(read, res);
    };
    server.Get(".*", get);
    server.Post(".*", handle);
    server.Put(".*", handle);
    server.Patch(".*", handle);
    server.Delete(".*", handle);
    server.Options(".*", [this](const httplib::Request& req, httplib::Response& res) { answer(req.body, res); });
    // What the HTTP layer refuses by itself gets its words too.
    server.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
      if (!res.body.empty() || res.status != 413) return httplib::Server::HandlerResponse::Unhandled;
      refuse(res, 413, "request body too large");
      return httplib::Server::HandlerResponse::Handled;
    }));
  }
};

Endpoint::Endpoint(const jeq_rust::extract::Parallel& parallel) : impl_(std::make_unique<Impl>(parallel)) {
  impl_->configure();
}

Endpoint::~Endpoint() {
  if (!impl_) return;
  stop();
  if (impl_->thread.joinable()) impl_->thread.join();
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
