// jeqdev mcp as a program, and a standard MCP client against it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "tests/support/run_jeqdev.hpp"
#include "tests/support/http.hpp"
#include "tests/support/workspace.hpp"

namespace {

namespace fs = std::filesystem;
namespace http = jeq_test::http;
using nlohmann::json;

// jeqdev mcp running in the background, its address read from its first line.
class Serving {
 public:
  // Starts the program with its stdout on a pipe and waits for the first line, which is the
  // address. If the pipe cannot be made, pid_ and out_ stay -1 and the url stays empty, which the
  // tests notice in their first check.
  explicit Serving(std::vector<std::string> args) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      std::vector<char*> argv;
      std::string program = std::string(JEQ_BIN_DIR) + "/jeqdev";
      argv.push_back(program.data());
      static std::string mcp = "mcp";
      argv.push_back(mcp.data());
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      // Reached only when execv fails. _exit leaves without running the exit handlers and flushing
      // the buffers copied from the test process.
      _exit(127);
    }
    // While the parent held this end open, the read below would never see the end of the pipe if
    // the child died without a word.
    close(out[1]);
    out_ = out[0];
    const std::string line = http::read_line(out_);
    url_ = line;
  }
  ~Serving() {
    // A failed ASSERT leaves the test early; this keeps the server from outliving it.
    if (pid_ > 0 && !stopped_) stop(SIGTERM);
    if (out_ >= 0) close(out_);
  }
  const std::string& url() const { return url_; }
  std::uint16_t port() const {
    const auto colon = url_.rfind(':');
    return colon == std::string::npos ? 0 : static_cast<std::uint16_t>(std::atoi(url_.c_str() + colon + 1));
  }
  // The exit code after the signal, or -1.
  int stop(int signal) {
    // Set so that the destructor does not signal again: once waited for, the process id may belong
    // to another process.
    stopped_ = true;
    kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    // A process killed by the signal has not exited by itself and gives -1, so a 0 shows that it
    // handled the signal and shut down.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool stopped_ = false;
  std::string url_;
};

std::optional<http::Response> post(std::uint16_t port, const std::string& body) {
  return http::exchange(port, http::request("POST", "/mcp", body));
}

class McpCommand : public ::testing::Test {
 protected:
  // Each test works on its own copy of the tree, so nothing it does reaches the fixtures.
  void SetUp() override { fs::copy(fs::path(JEQ_FIXTURES) / "mcp" / "exits", dir_.path() / "exits", fs::copy_options::recursive); }
  std::string root() const { return (dir_.path() / "exits").string(); }
  jeq_test::TempDir dir_;
};

TEST_F(McpCommand, ServesUntilASignal) {
  for (int signal : {SIGTERM, SIGINT}) {
    Serving served({"--port", "0", "--root", root()});
    ASSERT_TRUE(served.url().starts_with("http://127.0.0.1:")) << served.url();
    EXPECT_TRUE(served.url().ends_with("/mcp"));
    EXPECT_NE(served.port(), 0);
    // No path: the root it was given is the working directory.
    auto res = post(served.port(), R"({"id":1,"method":"tools/call","params":{"name":"findings"}})");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    const json reply = json::parse(res->body);
    EXPECT_FALSE(reply["result"].contains("isError")) << res->body;
    // The tool's result is JSON inside a text field, so it is parsed a second time.
    EXPECT_EQ(json::parse(reply["result"]["content"][0]["text"].get<std::string>())["findings"].size(), 2u);
    EXPECT_EQ(served.stop(signal), 0) << signal;
  }
}

TEST_F(McpCommand, RefusesWhatItCannotServe) {
  // Hold a port the way another server would.
  const http::Listener holder;
  // With port 0 the first row would start a server that waits for a signal, and the test would
  // hang.
  ASSERT_NE(holder.port(), 0);
  const std::string port = std::to_string(holder.port());

  struct Case {
    std::string args;
    int code;
    std::string err;  // exact, or empty to only ask for some text
  };
  // A port or root that fails in use exits with 1, a bad command line with 2. The row with the
  // missing root asks for port 0 so that a taken port cannot be the cause.
  const Case cases[] = {
      {"mcp --port " + port, 1,
       "could not listen on 127.0.0.1:" + port + ": Address already in use. Another jeq may already be running.\n"},
      {"mcp --root /nonexistent/dir --port 0", 1, "/nonexistent/dir: No such file or directory\n"},
      {"mcp --port 65536", 2, ""},
      {"mcp --port", 2, ""},
      {"mcp --bogus", 2, ""},
      {"mcp extra", 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const auto r = jeqdev::testing::jeqdev(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, "");
    if (c.err.empty()) EXPECT_NE(r.err, "");
    else EXPECT_EQ(r.err, c.err);
  }
}

// The MCP TypeScript SDK's Streamable HTTP client, under node.
TEST_F(McpCommand, TheSdkClientConnectsListsAndCalls) {
  const fs::path client = fs::path(JEQ_SOURCE_DIR) / "tests" / "mcp-client";
  ASSERT_TRUE(fs::exists(client / "node_modules" / "@modelcontextprotocol" / "sdk"))
      << "the SDK is missing: run scripts/setup";
  Serving served({"--port", "0", "--root", root()});
  ASSERT_NE(served.port(), 0);
  // stderr joins stdout so that a failing client's message shows in the assertions; anything it
  // prints there also breaks the JSON comparison.
  const std::string command = "node " + (client / "client.mjs").string() + " " + served.url() + " " + root() + " 2>&1";
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  // Reads to the end before pclose, so the client never writes to a closed pipe.
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ASSERT_EQ(pclose(p), 0) << out;
  // The whole object is compared, so a new version, tool or required argument has to be entered
  // here too.
  EXPECT_EQ(json::parse(out, nullptr, false), json::parse(R"({
    "server": {"name": "jeq", "version": "0.1.22"},
    "tools": ["score", "findings", "rules", "propose_rule", "explain"],
    "required": [[], [], [], ["rule", "field", "value", "because"], ["rule"]],
    "categories": ["containment", "legibility", "modularity", "quality", "security"],
    "jeq": "0.1.22",
    "findings": ["exit-in-library src/lib.rs"],
    "missing": [true, "there is no rule named 'no-such' in this tree. Call rules to see the ones in force."]
  })")) << out;
  EXPECT_EQ(served.stop(SIGTERM), 0);
}

}  // namespace
