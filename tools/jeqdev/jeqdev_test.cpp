// Runs the built jeqdev on the fixtures under tests/fixtures.
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/run_jeqdev.hpp"

// POSIX leaves it to the program to declare this.
extern char** environ;

namespace {

// Reads the file byte for byte. One that cannot be opened gives an empty string, so a missing
// fixture shows up as a mismatch with any output that is not empty.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

using jeqdev::testing::jeqdev;

const std::string fixtures = JEQ_FIXTURES;

TEST(Jeqdev, SnapshotPrintsTheKeys) {
  const auto s = jeqdev("snapshot " + fixtures + "/snapshot/tree");
  EXPECT_EQ(s.code, 0) << s.err;
  EXPECT_EQ(s.out, slurp(fixtures + "/snapshot/keys.expected"));
}

TEST(Jeqdev, ReadbackWritesTheStreamAgain) {
  // The counts go to stderr, which leaves stdout to the stream alone. In the mixed stream one of
  // five nodes and two of six edges are read but not written.
  const struct {
    std::string name, err;
  } cases[] = {
      {"mixed", "read 5 nodes, 6 edges; wrote 4 nodes, 4 edges\n"},
      {"empty", "read 0 nodes, 0 edges; wrote 0 nodes, 0 edges\n"},
  };
  for (const auto& c : cases) {
    const auto r = jeqdev("readback " + fixtures + "/stream/" + c.name + ".ndjson");
    EXPECT_EQ(r.code, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, slurp(fixtures + "/stream/" + c.name + ".expected")) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
  }
}

// What readback writes reads back to itself.
TEST(Jeqdev, ReadbackIsStableOnItsOwnOutput) {
  const auto r = jeqdev("readback " + fixtures + "/stream/mixed.expected");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, slurp(fixtures + "/stream/mixed.expected"));
}

TEST(Jeqdev, BadArgumentsFail) {
  // Too few arguments, too many, and paths that do not exist. The last one is a directory, which
  // Linux lets a program open for reading but not read, so the failure comes only with the read.
  for (const char* args : {"snapshot", "snapshot a b", "snapshot /nonexistent/jeq", "readback",
                           "readback /nonexistent/jeq.ndjson", "readback /"}) {
    const auto r = jeqdev(args);
    EXPECT_EQ(r.code, 1) << args;
    EXPECT_TRUE(r.out.empty()) << args;
    EXPECT_FALSE(r.err.empty()) << args;
  }
}

// The standard's commands, on a fresh tree with no project file above it and
// with the JEQ_ variables cleared.
TEST(Jeqdev, ConfigRatchetAndPropose) {
  // The names are collected first because unsetenv changes the very array this loop walks. Each
  // entry is cut at its equals sign: JEQ_A=1 gives JEQ_A.
  std::vector<std::string> names;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).starts_with("JEQ_")) names.push_back(std::string(*e).substr(0, std::string(*e).find('=')));
  for (const auto& name : names) unsetenv(name.c_str());
  std::string root = ::testing::TempDir() + "jeqdev-standard-XXXXXX";
  // mkdtemp overwrites the six X in place, so root names the new directory from here on.
  ASSERT_NE(mkdtemp(root.data()), nullptr);
  ASSERT_EQ(jeqdev("config " + root).code, 0);
  // With false as the last argument parse returns a discarded value instead of throwing, and
  // is_object() then fails the test.
  const auto before = nlohmann::json::parse(jeqdev("config " + root).out, nullptr, false);
  ASSERT_TRUE(before.is_object());
  // A project file further up would change the values the rest of the test counts on.
  ASSERT_TRUE(before["config_path"].is_null()) << "a project file lies above " << root;
  EXPECT_EQ(before["rules"].size(), 18u);

  const std::string file = root + "/jeq.json";
  // The file does not exist yet; --write makes propose create it.
  const auto proposed = jeqdev("propose " + file + " " + root + " exit-in-library weight 35 --why stricter --write");
  ASSERT_EQ(proposed.code, 0) << proposed.err;
  const auto shown = nlohmann::json::parse(proposed.out, nullptr, false);
  EXPECT_EQ(shown["tightens"], true);
  EXPECT_EQ(shown["value"], 35);
  EXPECT_EQ(shown["objections"], nlohmann::json::array());
  // Compared byte for byte: the indent, the key order and the final newline are part of what is
  // checked.
  EXPECT_EQ(slurp(file),
            "{\n  \"rules\": {\n    \"exit-in-library\": {\n      \"weight\": 35,\n      \"why\": \"stricter\"\n"
            "    }\n  },\n  \"version\": 1\n}\n");

  const auto after = jeqdev("config " + root + " --config " + file);
  EXPECT_EQ(nlohmann::json::parse(after.out, nullptr, false)["rules"]["exit-in-library"]["source"], "config");

  // An empty directory serves as the state before, so its weight is the built-in 30, against the
  // 35 written in root.
  std::string empty = ::testing::TempDir() + "jeqdev-standard-XXXXXX";
  ASSERT_NE(mkdtemp(empty.data()), nullptr);
  const auto changes = jeqdev("ratchet " + empty + " " + root);
  ASSERT_EQ(changes.code, 0) << changes.err;
  EXPECT_EQ(changes.out,
            "[\n  {\n    \"rule\": \"exit-in-library\",\n    \"field\": \"weight\",\n    \"before\": \"30\",\n"
            "    \"after\": \"35\",\n    \"direction\": \"tighter\",\n    \"why\": \"more points are at stake\"\n  }\n]\n");

  const struct {
    std::string args, err;
  } failures[] = {
      {"propose " + file + " " + root + " exit-in-library weight NaN", "weight expects a number, got 'NaN'\n"},
      {"config " + root + " --config " + root + "/missing.json", root + "/missing.json: No such file or directory\n"},
      {"ratchet " + root, "usage: jeqdev ratchet BEFORE_DIR AFTER_DIR\n"},
  };
  for (const auto& f : failures) {
    const auto r = jeqdev(f.args);
    EXPECT_EQ(r.code, 1) << f.args;
    EXPECT_EQ(r.err, f.err) << f.args;
  }
  // std::remove takes a directory only when it is empty, so the file goes first.
  std::remove(file.c_str());
  std::remove(root.c_str());
  std::remove(empty.c_str());
}

// Two writers of one project file at once, as the desktop and an agent's
// proposal may be: the file is always whole, and every change a writer
// reported made is in it.
TEST(Jeqdev, ConcurrentProposalsKeepBothChanges) {
  std::string root = ::testing::TempDir() + "jeqdev-race-XXXXXX";
  ASSERT_NE(mkdtemp(root.data()), nullptr);
  const std::string file = root + "/jeq.json";
  // The output is dropped, since the exit status alone tells whether the writer reported its
  // change as made.
  const auto proposal = [&](const char* rule, int value) {
    return std::string(JEQ_BIN_DIR) + "/jeqdev propose " + file + " " + root + " " + rule + " weight " +
           std::to_string(value) + " --write >/dev/null 2>&1";
  };
  // Each round writes a new value, so a lost change cannot pass for a kept one: in round 7 both
  // write 107, and a weight still at 106 would show the loss.
  for (int pair = 0; pair < 200; ++pair) {
    int a = -1, b = -1;
    std::thread first([&] { a = std::system(proposal("exit-in-library", 100 + pair).c_str()); });
    std::thread second([&] { b = std::system(proposal("hand-built-json", 100 + pair).c_str()); });
    // Both joins come before a, b and the file are read; until then the threads may still be
    // writing them.
    first.join();
    second.join();
    const auto document = nlohmann::json::parse(slurp(file), nullptr, false);
    ASSERT_TRUE(document.is_object()) << "pair " << pair << ": " << slurp(file);
    // A writer that failed promised nothing, so its rule is not checked. The last assertion of the
    // round keeps both from failing together.
    if (a == 0) {
      EXPECT_EQ(document["rules"]["exit-in-library"]["weight"], 100 + pair) << "pair " << pair;
    }
    if (b == 0) {
      EXPECT_EQ(document["rules"]["hand-built-json"]["weight"], 100 + pair) << "pair " << pair;
    }
    ASSERT_TRUE(a == 0 || b == 0) << "pair " << pair;
  }
  std::filesystem::remove_all(root);
}

// Files that would hang a read or grow it without bound, and project files
// linking out of the repository, end the command with an error naming them.
TEST(Jeqdev, StandardFilesThatCannotBeReadSafelyAreRefused) {
  std::string root = ::testing::TempDir() + "jeqdev-refuse-XXXXXX";
  ASSERT_NE(mkdtemp(root.data()), nullptr);
  std::string outside = ::testing::TempDir() + "jeqdev-outside-XXXXXX";
  ASSERT_NE(mkdtemp(outside.data()), nullptr);
  // The link has the name of the project file, so config and scan come upon it through root
  // without being told of it.
  const std::string fifo = root + "/pipe.json", link = root + "/jeq.json";
  // Opening a pipe that has no writer blocks, so a command that simply opened this one would never
  // return.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A valid project file, so a refusal can only come from where it lies and not from what it says.
  std::ofstream(outside + "/private.json") << R"({"version": 1, "rules": {}})";
  std::ofstream(root + "/Cargo.toml") << "[package]\nname = \"a\"\nversion = \"0.1.0\"\n";
  const std::string link_error = link + ": links outside the repository and is not read\n";
  const struct {
    std::string target;  // where jeq.json links, if anywhere
    std::string config;  // JEQ_CONFIG, if set
    std::string args, err;
  } cases[] = {
      {"", "", "config " + root + " --config " + fifo, fifo + ": not a regular file\n"},
      {"", "", "config " + root + " --config /dev/zero", "/dev/zero: not a regular file\n"},
      {"", "/dev/zero", "config " + root, "/dev/zero: not a regular file\n"},
      {"", fifo, "scan " + root, fifo + ": not a regular file\n"},
      {outside + "/private.json", "", "config " + root, link_error},
      {outside + "/private.json", "", "scan " + root, link_error},
      {outside + "/private.json", "", "propose " + link + " " + root + " exit-in-library weight 35 --write",
       link_error},
      {"/proc/kmsg", "", "config " + root, link_error},
      {"/proc/kmsg", "", "scan " + root, link_error},
  };
  for (const auto& c : cases) {
    // Each row starts without a link: create_symlink fails on an existing name, while remove
    // accepts a missing one.
    std::filesystem::remove(link);
    if (!c.target.empty()) std::filesystem::create_symlink(c.target, link);
    // Set in this process for the child to inherit, and cleared right after the run so that the
    // next row does not see it.
    if (!c.config.empty()) setenv("JEQ_CONFIG", c.config.c_str(), 1);
    const auto r = jeqdev(c.args);
    unsetenv("JEQ_CONFIG");
    EXPECT_EQ(r.code, 1) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
  }
  // The propose row with --write must not have written through the link.
  EXPECT_EQ(slurp(outside + "/private.json"), R"({"version": 1, "rules": {}})");
  std::filesystem::remove_all(root);
  std::filesystem::remove_all(outside);
}

// Names from a repository reach the terminal with their control characters
// escaped: a file or rule named with an escape sequence cannot drive it.
TEST(Jeqdev, ControlCharactersFromTheRepositoryAreEscaped) {
  std::string root = ::testing::TempDir() + "jeqdev-escape-XXXXXX";
  ASSERT_NE(mkdtemp(root.data()), nullptr);
  // ESC ] 0 ; up to BEL is the sequence that sets a terminal's title.
  std::ofstream(root + "/a\x1b]0;owned\x07.rs") << "fn a() {}\n";
  const auto snapshot = jeqdev("snapshot " + root);
  EXPECT_EQ(snapshot.code, 0) << snapshot.err;
  EXPECT_EQ(snapshot.out, "a\\x1b]0;owned\\x07.rs\n");
  // The shell's printf turns \033 into a real ESC byte, so the rule name holds the sequence that
  // clears the screen.
  const auto proposed =
      jeqdev("propose " + root + "/jeq.json " + root + " \"$(printf 'x\\033[2J')\" weight 35");
  EXPECT_EQ(proposed.code, 1);
  EXPECT_EQ(proposed.err, "no rule named 'x\\x1b[2J'. `jeq config show` lists them.\n");
  std::filesystem::remove_all(root);
}

}  // namespace
