// Runs the built jeqdev on the fixtures under tests/fixtures.
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace {

struct Result {
  int exit = -1;
  std::string out, err;
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

Result jeqdev(const std::string& args) {
  const std::string err_path = ::testing::TempDir() + "jeqdev-stderr";
  const std::string command = std::string(JEQ_BIN_DIR) + "/jeqdev " + args + " 2>" + err_path;
  Result r;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return r;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) r.out.append(buf, n);
  const int status = pclose(pipe);
  r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.err = slurp(err_path);
  return r;
}

const std::string fixtures = JEQ_FIXTURES;

TEST(Jeqdev, SnapshotPrintsTheKeys) {
  const auto s = jeqdev("snapshot " + fixtures + "/snapshot/tree");
  EXPECT_EQ(s.exit, 0) << s.err;
  EXPECT_EQ(s.out, slurp(fixtures + "/snapshot/keys.expected"));
}

TEST(Jeqdev, ReadbackWritesTheStreamAgain) {
  const struct {
    std::string name, err;
  } cases[] = {
      {"mixed", "read 5 nodes, 6 edges; wrote 4 nodes, 4 edges\n"},
      {"empty", "read 0 nodes, 0 edges; wrote 0 nodes, 0 edges\n"},
  };
  for (const auto& c : cases) {
    const auto r = jeqdev("readback " + fixtures + "/stream/" + c.name + ".ndjson");
    EXPECT_EQ(r.exit, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, slurp(fixtures + "/stream/" + c.name + ".expected")) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
  }
}

// What readback writes reads back to itself.
TEST(Jeqdev, ReadbackIsStableOnItsOwnOutput) {
  const auto r = jeqdev("readback " + fixtures + "/stream/mixed.expected");
  EXPECT_EQ(r.exit, 0);
  EXPECT_EQ(r.out, slurp(fixtures + "/stream/mixed.expected"));
}

TEST(Jeqdev, BadArgumentsFail) {
  for (const char* args : {"snapshot", "snapshot a b", "snapshot /nonexistent/jeq", "readback",
                           "readback /nonexistent/jeq.ndjson", "readback /"}) {
    const auto r = jeqdev(args);
    EXPECT_EQ(r.exit, 1) << args;
    EXPECT_TRUE(r.out.empty()) << args;
    EXPECT_FALSE(r.err.empty()) << args;
  }
}

}  // namespace
