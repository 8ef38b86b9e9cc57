#pragma once
// A fake account service on loopback for the sign-in's tests: the identity
// service's sign-in page (which sends the browser straight back to the
// loopback callback with a fresh code), the token exchange with its S256
// check, the identity, the sign-out and the granted repositories. It logs
// every request and can be told to answer a path otherwise.
#include <chrono>
#include <condition_variable>
#include <string_view>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace jeq_test {

struct Logged {
  std::string method, path, query, authorization, content_type, body;
  bool user_agent = false;
};

struct Fault {
  int status = 200;
  std::string body;
  std::chrono::milliseconds delay{0};
};

// Files of a test-made certificate authority and a server certificate for
// 127.0.0.1 that it signed.
struct Tls {
  std::filesystem::path ca, cert, key;
  static Tls make(const std::filesystem::path& dir);
};

class FakeAccount {
 public:
  explicit FakeAccount(std::optional<Tls> tls = std::nullopt);
  ~FakeAccount();
  FakeAccount(const FakeAccount&) = delete;
  FakeAccount& operator=(const FakeAccount&) = delete;

  std::string base() const;
  std::uint16_t port() const { return port_; }

  // Answers the path (e.g. "/auth/me") so from now on.
  void fault(const std::string& path, Fault fault);
  void clear_faults();
  // The identity that "/auth/me" answers for a live token.
  void me_body(std::string body);
  void repos_body(std::string body);
  // A token the service knows, as if signed in before.
  void grant(const std::string& token);
  bool live(const std::string& token) const;

  std::vector<Logged> log() const;
  std::vector<Logged> log(const std::string& path) const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::uint16_t port_ = 0;
  bool tls_ = false;

  mutable std::mutex mutex_;
  std::vector<Logged> log_;
  std::map<std::string, Fault> faults_;
  std::map<std::string, std::string> challenges_;  // code -> challenge
  std::set<std::string> tokens_;
  std::string me_body_;
  std::string repos_body_;
  int issued_ = 0;
};

// A browser for the sign-in: it records every address it is asked to
// open and, when approving, follows the sign-in page's redirect to the
// loopback callback and keeps the loopback's answer.
class FakeBrowser {
 public:
  ~FakeBrowser();
  bool approve = true;   // visit the page and come back
  bool refuse = false;   // the desktop cannot open anything
  bool wrong_state = false;  // comes back with another state

  bool open(std::string_view address);
  std::vector<std::string> addresses() const;
  // The loopback's whole answer to the last visit ("" when it closed unanswered).
  std::optional<std::string> answer(std::chrono::milliseconds wait = std::chrono::seconds(20));

 private:
  void visit(std::string address);
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> addresses_;
  std::optional<std::string> answer_;
  std::vector<std::thread> threads_;
};

// Sends one request head to 127.0.0.1 at the port and answers what comes
// back until the other side closes.
std::string raw_exchange(std::uint16_t port, const std::string& head);

}  // namespace jeq_test
