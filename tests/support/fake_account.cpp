/*
 * Plays both far ends of a sign-in: an HTTP or HTTPS account server on its own thread, and a
 * browser that visits its sign-in page. The page ties a fresh code to the caller's challenge and
 * redirects to the caller's loopback port; the caller then trades code and verifier for a token,
 * which the identity, repository and sign-out routes look up. Server threads and the test share
 * the log, faults, codes and tokens, so one mutex guards them. FakeBrowser has its own mutex and
 * hands the callback's reply to the test through a condition variable.
 */
#include "tests/support/fake_account.hpp"

#include "app/loopback/loopback.hpp"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <nlohmann/json.hpp>

namespace jeq_test {
namespace {

// A missing header or another scheme gives an empty string, which is then looked up like any other
// token. "Bearer session-1" gives "session-1".
std::string bearer(const httplib::Request& req) {
  const std::string h = req.get_header_value("Authorization");
  return h.starts_with("Bearer ") ? h.substr(7) : std::string();
}

}  // namespace

Tls Tls::make(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  const std::string d = dir.string();
  // Makes the authority first, then the server's key and request, then signs that request. The
  // subjectAltName entry is needed because clients reach the server by IP address and match it
  // against that field.
  const std::string script =
      "cd '" + d +
      "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=jeq-test-ca "
      "2>/dev/null && openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=127.0.0.1 "
      "2>/dev/null && printf 'subjectAltName=IP:127.0.0.1\\n' > ext && openssl x509 -req -in server.csr -CA ca.pem "
      "-CAkey ca.key -CAcreateserial -out server.pem -days 2 -extfile ext 2>/dev/null";
  // The steps are joined by &&, so a failure in any of them shows in this status and ends the test
  // process before missing files are used.
  if (std::system(script.c_str()) != 0) std::abort();
  return {dir / "ca.pem", dir / "server.pem", dir / "server.key"};
}

FakeAccount::FakeAccount(std::optional<Tls> tls) {
  if (tls) {
    server_ = std::make_unique<httplib::SSLServer>(tls->cert.c_str(), tls->key.c_str());
    tls_ = true;
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  me_body_ = R"({"signedIn":true,"account":42,"login":"octo","name":"Octo Cat","avatar":"https://img.example/42"})";
  repos_body_ = R"({"repos":[{"owner":"octo","name":"hello","host":"github.com","installation":7,"selection":"all"}]})";
  httplib::Server& s = *server_;

  // Every request is logged, then answered by its fault when it has one.
  auto route = [this](httplib::Server::Handler handler) -> httplib::Server::Handler {
    return [this, handler](const httplib::Request& req, httplib::Response& res) {
      Fault fault;
      bool faulted = false;
      {
        // Held only to log the request and copy its fault. The handlers lock the same
        // non-recursive mutex, so it must be free before one is called, and a delayed answer must
        // not hold up other requests.
        std::lock_guard lock(mutex_);
        Logged entry{req.method, req.path, {}, req.get_header_value("Authorization"),
                     req.get_header_value("Content-Type"), req.body, req.has_header("User-Agent")};
        // Rebuilt from the parsed parameters, so it need not equal the raw query byte for byte.
        for (const auto& [k, v] : req.params) entry.query += (entry.query.empty() ? "" : "&") + k + "=" + v;
        log_.push_back(std::move(entry));
        if (auto it = faults_.find(req.path); it != faults_.end()) {
          fault = it->second;
          faulted = true;
        }
      }
      if (!faulted) return handler(req, res);
      if (fault.delay.count() > 0) std::this_thread::sleep_for(fault.delay);
      res.status = fault.status;
      // A redirect needs a target; no route here serves this one.
      if (fault.status == 302) res.set_header("Location", "/elsewhere");
      res.set_content(fault.body, "application/json");
    };
  };

  // The sign-in page approves at once and sends the browser back.
  s.Get("/auth/desktop", route([this](const httplib::Request& req, httplib::Response& res) {
    std::string code;
    {
      std::lock_guard lock(mutex_);
      char buf[65];
      // The counter as 64 hex digits, so codes never repeat within one server: the first is 63
      // zeros and a 1. The buffer's 65th byte holds the terminator.
      std::snprintf(buf, sizeof buf, "%064x", ++issued_);
      code = buf;
      challenges_[code] = req.get_param_value("challenge");
    }
    res.status = 302;
    // Port and state are echoed from the request, so the caller can match the callback to its own
    // sign-in.
    res.set_header("Location", "http://127.0.0.1:" + req.get_param_value("port") +
                                   "/callback?state=" + req.get_param_value("state") + "&code=" + code);
  }));
  s.Post("/auth/desktop/token", route([this](const httplib::Request& req, httplib::Response& res) {
    // With exceptions off, malformed JSON yields a discarded value, which is not an object and so
    // gets the 400 below.
    const auto body = nlohmann::json::parse(req.body, nullptr, false);
    std::lock_guard lock(mutex_);
    if (!body.is_object() || !body.contains("code") || !body["code"].is_string() || !body.contains("verifier") ||
        !body["verifier"].is_string()) {
      res.status = 400;
      return;
    }
    const auto it = challenges_.find(body["code"].get<std::string>());
    // The verifier is hashed by the app's own challenge function and must equal what the page was
    // given. A mismatch leaves the code in place.
    if (it == challenges_.end() || it->second != app_lib::loopback::challenge(body["verifier"].get<std::string>())) {
      res.status = 400;
      return;
    }
    // A code works once; a second exchange finds nothing and gets 400.
    challenges_.erase(it);
    const std::string token = "session-" + std::to_string(issued_);
    tokens_.insert(token);
    res.set_content(R"({"token":")" + token + R"("})", "application/json");
  }));
  // An unknown token still gets status 200, with signedIn false, whereas /api/repos answers 401.
  s.Get("/auth/me", route([this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    res.set_content(tokens_.contains(bearer(req)) ? me_body_ : R"({"signedIn":false})", "application/json");
  }));
  s.Post("/auth/signout", route([this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    // Erasing an unknown token does nothing, so the answer is 204 either way.
    tokens_.erase(bearer(req));
    res.status = 204;
  }));
  s.Get("/api/repos", route([this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    if (!tokens_.contains(bearer(req))) {
      res.status = 401;
      return;
    }
    res.set_content(repos_body_, "application/json");
  }));

  // The system picks a free port. Binding before the thread starts means port_ is settled before
  // anyone reads it.
  port_ = static_cast<std::uint16_t>(s.bind_to_any_port("127.0.0.1"));
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeAccount::~FakeAccount() {
  // Stopping makes listen_after_bind return; without it the join would wait forever.
  server_->stop();
  thread_.join();
}

std::string FakeAccount::base() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

void FakeAccount::fault(const std::string& path, Fault fault) {
  std::lock_guard lock(mutex_);
  // Replaces an earlier fault for the path and lasts until clear_faults. The key is the path
  // without its query.
  faults_[path] = std::move(fault);
}

void FakeAccount::clear_faults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

void FakeAccount::me_body(std::string body) {
  std::lock_guard lock(mutex_);
  me_body_ = std::move(body);
}

void FakeAccount::repos_body(std::string body) {
  std::lock_guard lock(mutex_);
  repos_body_ = std::move(body);
}

void FakeAccount::grant(const std::string& token) {
  std::lock_guard lock(mutex_);
  tokens_.insert(token);
}

bool FakeAccount::live(const std::string& token) const {
  std::lock_guard lock(mutex_);
  return tokens_.contains(token);
}

std::vector<Logged> FakeAccount::log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::vector<Logged> FakeAccount::log(const std::string& path) const {
  std::vector<Logged> out;
  // log() takes the lock itself and returns a copy, so this method must not lock as well.
  for (auto& l : log())
    if (l.path == path) out.push_back(l);
  return out;
}

std::string raw_exchange(std::uint16_t port, const std::string& head) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string out;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    std::string_view rest = head;
    // A write may take only part of the data, so the rest is sent in further rounds.
    while (!rest.empty()) {
      const ssize_t n = ::write(fd, rest.data(), rest.size());
      if (n <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    char buf[4096];
    // Ends when the peer closes or a read fails. A failed connect skips all this and returns an
    // empty string.
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

FakeBrowser::~FakeBrowser() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    // The threads are moved out and joined without the lock, because visit needs it to finish.
    threads.swap(threads_);
  }
  for (auto& t : threads) t.join();
}

bool FakeBrowser::open(std::string_view address) {
  std::lock_guard lock(mutex_);
  addresses_.emplace_back(address);
  changed_.notify_all();
  // The address is already recorded, so a refused open still shows in addresses(), and refuse wins
  // over approve.
  if (refuse) return false;
  // Visiting on a thread lets open return at once; the address is copied because the view may not
  // outlive the call.
  if (approve) threads_.emplace_back([this, a = std::string(address)] { visit(a); });
  return true;
}

void FakeBrowser::visit(std::string address) {
  std::smatch m;
  std::string result;
  if (std::regex_match(address, m, std::regex(R"((https?://[^/]+)(/auth/desktop\?.*))"))) {
    httplib::Client page(m[1].str());
    // This client is not given the test authority, so with checking on, the HTTPS page would not
    // load.
    page.enable_server_certificate_verification(false);
    std::string target;
    // The client does not follow redirects by default, so the 302 itself arrives and its target
    // can be read.
    auto res = page.Get(m[2].str().c_str());
    if (res && res->status == 302) target = res->get_header_value("Location");
    // Replaces the value up to the next "&", so the code after it stays valid.
    if (wrong_state) target = std::regex_replace(target, std::regex("state=[^&]*"), "state=wrong");
    std::smatch t;
    if (std::regex_match(target, t, std::regex(R"(http://127\.0\.0\.1:(\d+)(/.*))")))
      result = raw_exchange(static_cast<std::uint16_t>(std::stoi(t[1].str())),
                            "GET " + t[2].str() + " HTTP/1.1\r\nHost: 127.0.0.1:" + t[1].str() + "\r\n\r\n");
  }
  std::lock_guard lock(mutex_);
  // Reached even when no callback was made, so a waiting test gets "" instead of running out its
  // time.
  answer_ = result;
  changed_.notify_all();
}

std::vector<std::string> FakeBrowser::addresses() const {
  std::lock_guard lock(mutex_);
  return addresses_;
}

std::optional<std::string> FakeBrowser::answer(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  // The condition is checked first, so a visit that ended before this call is not missed. Running
  // out of time returns nothing.
  changed_.wait_for(lock, wait, [this] { return answer_.has_value(); });
  auto out = answer_;
  // Each answer is handed out once; the next call waits for another visit.
  answer_.reset();
  return out;
}

}  // namespace jeq_test
