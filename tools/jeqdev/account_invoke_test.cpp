// The account sign-in through jeqdev invoke, against the fake account
// service, with a browser behind --opener and the real Secret Service of
// tests/support/keyring-session.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "app/loopback/loopback.hpp"
#include "tests/support/run_jeqdev.hpp"
#include "tests/support/fake_account.hpp"

namespace {

using jeqdev::testing::jeqdev;
using nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gives the command's standard output as it came. The exit status is dropped, and a command that
// could not be started gives an empty string.
std::string sh(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  char buf[256];
  for (std::size_t n; p && (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  if (p) ::pclose(p);
  return out;
}

// A browser behind --opener: it notes each address and, unless told to
// hold, visits the sign-in page and follows it back to the loopback.
struct Browser {
  // The process id keeps tests running side by side in separate processes out of each other's
  // directory.
  fs::path dir = fs::temp_directory_path() / ("jeq-browser-" + std::to_string(::getpid()));
  fs::path program = dir / "open";
  explicit Browser(bool hold = false) {
    fs::create_directories(dir);
    // The script takes the address from its standard input. The first curl only asks where the
    // page redirects, and the second visits that place and keeps the headers. Both run in the
    // background with their streams on /dev/null, so the opener returns at once and holds no pipe
    // open. The answer is written under another name and then moved, so a reader never sees half
    // of it.
    std::ofstream(program) << "#!/bin/sh\n"
                              "read -r url\n"
                              "printf '%s\\n' \"$url\" >> '"
                           << (dir / "opened").string() << "'\n"
                           << (hold ? "exit 0\n" : "")
                           << "( next=$(curl -s -o /dev/null -w '%{redirect_url}' \"$url\")\n"
                              "  curl -s -i \"$next\" > '"
                           << (dir / "answer.part").string() << "'\n  mv '" << (dir / "answer.part").string()
                           << "' '" << (dir / "answer").string()
                           << "' ) </dev/null >/dev/null 2>&1 &\n"
                              "exit 0\n";
    // The temporary stream above is closed by now, so the script is complete and no longer open
    // for writing when it is run.
    fs::permissions(program, fs::perms::owner_all);
  }
  ~Browser() { fs::remove_all(dir); }
  std::string opened() const { return slurp(dir / "opened"); }
  std::string answer() const {
    // Waits up to 500 times 20 ms, ten seconds in all; after that a missing answer reads as empty.
    for (int i = 0; i < 500 && !fs::exists(dir / "answer"); ++i) std::this_thread::sleep_for(20ms);
    return slurp(dir / "answer");
  }
};

// One fake service stands behind both addresses.
std::string seams(const jeq_test::FakeAccount& service, const Browser& browser) {
  return "--identity " + service.base() + " --web " + service.base() + " --opener " + browser.program.string();
}

// Enough for the paths used here; a single quote inside s would end the quoting.
std::string quoted(const std::string& s) { return "'" + s + "'"; }

// The script's lines, each answer's JSON parsed.
std::vector<std::pair<std::string, json>> lines(const std::string& out) {
  std::vector<std::pair<std::string, json>> got;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    // Cuts at the second space: in "answer 1 {}" that is index 8, which leaves "answer 1" and
    // "{}". Text that is not JSON becomes a discarded value instead of an exception, so the
    // comparison in the test fails.
    const auto second = line.find(' ', line.find(' ') + 1);
    got.emplace_back(line.substr(0, second), json::parse(line.substr(second + 1), nullptr, false));
  }
  return got;
}

// The full answer when nobody is signed in. Only "pending" waits for the browser, and an error
// left out becomes JSON null.
json blank(const char* status, json error = nullptr) {
  return {{"status", status}, {"awaiting_browser", std::string(status) == "pending"}, {"identity", nullptr},
          {"repos", nullptr}, {"repos_error", nullptr}, {"error", error}};
}

TEST(AccountInvoke, SignsInKeepsTheSessionAndSignsOut) {
  jeq_test::FakeAccount service;
  Browser browser;
  const fs::path script = browser.dir / "script";
  std::ofstream(script) << "account_start\nwait account-changed\naccount_poll\n";
  const auto r = jeqdev("invoke " + seams(service, browser) + " --script < " + quoted(script.string()));
  ASSERT_EQ(r.code, 0) << r.err;
  const auto got = lines(r.out);
  ASSERT_EQ(got.size(), 3u) << r.out;
  EXPECT_EQ(got[0].first, "answer 1");
  EXPECT_EQ(got[0].second, blank("pending"));
  EXPECT_EQ(got[1].first, "event account-changed");
  EXPECT_EQ(got[1].second, nullptr);
  EXPECT_EQ(got[2].first, "answer 3");
  EXPECT_EQ(got[2].second["status"], "signed_in");
  EXPECT_EQ(got[2].second["identity"]["login"], "octo");
  // The second curl does not follow redirects, so this is the loopback's own reply.
  EXPECT_TRUE(browser.answer().starts_with("HTTP/1.1 302 Found\r\nLocation: " + service.base() + "/auth/desktop/done"));

  // The session is in the keychain for the next run.
  const std::string token = sh("secret-tool lookup service jeqapp.desktop account jeqhost-session");
  // The token is read by another program, which shows that it really reached the keychain.
  EXPECT_TRUE(service.live(token)) << token;
  // A new process has nothing from the first run in memory, so the session has to come from the
  // keychain.
  const auto restored = jeqdev("invoke " + seams(service, browser) + " account_state");
  EXPECT_EQ(json::parse(restored.out)["status"], "signed_in") << restored.err;
  EXPECT_EQ(service.log("/auth/me").back().authorization, "Bearer " + token);

  const auto out = jeqdev("invoke " + seams(service, browser) + " account_signout");
  EXPECT_EQ(json::parse(out.out), blank("signed_out"));
  // Signing out must end the session on both sides: the service no longer accepts the token, and
  // the keychain entry is gone.
  EXPECT_FALSE(service.live(token));
  EXPECT_EQ(sh("secret-tool lookup service jeqapp.desktop account jeqhost-session 2>/dev/null"), "");
}

TEST(AccountInvoke, TimesOutWithTheGivenLimit) {
  jeq_test::FakeAccount service;
  // This browser notes the address and goes no further, so only the one-second limit can end the
  // wait.
  Browser browser(true);
  const fs::path script = browser.dir / "script";
  std::ofstream(script) << "account_start\nwait account-changed\naccount_poll\n";
  const auto r = jeqdev("invoke " + seams(service, browser) + " --sign-in-limit 1 --script < " + quoted(script.string()));
  const auto got = lines(r.out);
  ASSERT_EQ(got.size(), 3u) << r.out;
  EXPECT_EQ(got[2].second, blank("expired", "Sign-in timed out waiting for your browser. Please try again."));
  // A limit that is not a number must be refused.
  EXPECT_NE(jeqdev("invoke --sign-in-limit soon account_poll").code, 0);
}

// Runs jeqdev with a script fed line by line.
struct Running {
  pid_t pid = -1;
  int in = -1;
  FILE* out = nullptr;
  explicit Running(const std::string& args) {
    int to[2], from[2];
    EXPECT_EQ(::pipe(to), 0);
    EXPECT_EQ(::pipe(from), 0);
    // The shell in the child replaces itself through exec, so pid is jeqdev's own process and not
    // a shell around it. writable_memory depends on that.
    pid = ::fork();
    if (pid == 0) {
      ::dup2(to[0], 0);
      ::dup2(from[1], 1);
      ::close(to[1]);
      ::close(from[0]);
      ::execl("/bin/sh", "sh", "-c", ("exec " + std::string(JEQ_BIN_DIR) + "/jeqdev " + args).c_str(), nullptr);
      ::_exit(127);
    }
    ::close(to[0]);
    ::close(from[1]);
    in = to[1];
    out = ::fdopen(from[0], "r");
  }
  void send(const std::string& line) { EXPECT_EQ(::write(in, line.data(), line.size()), ssize_t(line.size())); }
  // Blocks until a whole line has come and keeps its line feed; at the end of the output it gives
  // an empty string.
  std::string line() {
    char buf[4096];
    return std::fgets(buf, sizeof buf, out) ? std::string(buf) : std::string();
  }
  // The input is closed first so that jeqdev sees the end of its script; waitpid would otherwise
  // wait for a process that is still reading.
  ~Running() {
    ::close(in);
    std::fclose(out);
    ::waitpid(pid, nullptr, 0);
  }
};

// Every writable mapping of the process, read through /proc.
std::string writable_memory(pid_t pid) {
  std::string all;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  const int mem = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY);
  for (std::string line; std::getline(maps, line);) {
    unsigned long from = 0, to = 0;
    char perms[5] = {};
    // The permissions read like "rw-p", so index 1 tells whether the mapping is writable.
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &from, &to, perms) != 3 || perms[1] != 'w') continue;
    std::string chunk(to - from, '\0');
    const ssize_t n = ::pread(mem, chunk.data(), chunk.size(), static_cast<off_t>(from));
    // Some mappings cannot be read this way; they are passed over.
    if (n > 0) all.append(chunk.data(), static_cast<std::size_t>(n));
  }
  ::close(mem);
  return all;
}

// The sign-in is cancelled while jeqdev keeps running, so its memory can be searched for the state
// and the verifier. The state is known from the opened address. The verifier is not, so it has to
// be recognised by its challenge.
TEST(AccountInvoke, ACancelledSignInLeavesNoSecretInMemory) {
  if (::geteuid() != 0) GTEST_SKIP() << "reading another process's memory needs root";
  jeq_test::FakeAccount service;
  Browser browser(true);
  Running jeq("invoke " + seams(service, browser) + " --script");
  jeq.send("account_start\n");
  EXPECT_TRUE(jeq.line().starts_with("answer 1 "));
  jeq.send("account_cancel\nsleep 300\naccount_poll\n");
  const std::string cancelled = jeq.line(), polled = jeq.line();
  EXPECT_TRUE(cancelled.starts_with("answer 2 ")) << cancelled;
  EXPECT_TRUE(polled.starts_with("answer 4 ")) << polled;

  std::smatch m;
  const std::string opened = browser.opened();
  // A SHA-256 digest has 32 bytes, which make 43 characters of base64url without padding.
  ASSERT_TRUE(std::regex_search(opened, m, std::regex("state=([A-Za-z0-9_-]{43})&challenge=([A-Za-z0-9_-]{43})")));
  const std::string state = m[1].str(), challenge = m[2].str();
  const std::string memory = writable_memory(jeq.pid);
  // Without this, a failed read of the memory would pass the searches below.
  ASSERT_GT(memory.size(), 100000u);
  EXPECT_EQ(memory.find(state), std::string::npos) << "the state is still in memory";
  // Any 43-character run of the verifier's alphabet whose S256 is the challenge.
  auto alphabet = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  };
  std::size_t verifiers = 0;
  for (std::size_t i = 0; i + 43 <= memory.size(); ++i) {
    if (!alphabet(memory[i])) continue;
    std::size_t run = i;
    while (run < memory.size() && alphabet(memory[run])) ++run;
    // The verifier may touch other characters of its alphabet, so each start in the run is tried:
    // a run of 45 characters has three, at offsets 0, 1 and 2.
    for (std::size_t at = i; at + 43 <= run; ++at)
      if (app_lib::loopback::challenge(std::string_view(memory).substr(at, 43)) == challenge) ++verifiers;
    // The character at run is outside the alphabet or past the end, so the loop's own step skips
    // nothing of use.
    i = run;
  }
  EXPECT_EQ(verifiers, 0u) << "the verifier is still in memory";
}

// In a network namespace of its own the port range can be set: below the
// dynamic ports the bind gives up, at exactly 49152 it takes it.
TEST(AccountInvoke, SignInPortsStayInTheDynamicRange) {
  if (::geteuid() != 0 || std::system("unshare -n true 2>/dev/null") != 0) GTEST_SKIP() << "needs unshare -n";
  Browser browser(true);
  auto start = [&](const std::string& range) {
    // The range is set inside the new namespace and goes away with it, so the machine's own
    // setting stays as it was. The inner double quotes keep the two numbers together as one value.
    return sh("unshare -n sh -c 'ip link set lo up 2>/dev/null; sysctl -qw net.ipv4.ip_local_port_range=\"" + range +
              "\" && " + std::string(JEQ_BIN_DIR) + "/jeqdev invoke --opener " + browser.program.string() +
              " account_start'");
  };
  EXPECT_EQ(json::parse(start("40000 40100"), nullptr, false),
            blank("signed_out", "No ephemeral sign-in port is available. Please retry."));
  // A range of a single port leaves no choice, so the address below can be checked for the exact
  // number.
  EXPECT_EQ(json::parse(start("49152 49152"), nullptr, false), blank("pending"));
  EXPECT_NE(browser.opened().find("?port=49152&"), std::string::npos) << browser.opened();
}

}  // namespace
