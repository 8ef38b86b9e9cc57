/*
 * Runs the file functions against real files in a TempTree, with racing threads, a dead child
 * process and a full disk where the rule under test needs them. Errors are mostly compared as
 * whole texts, path and reason, so a change of wording in the code shows up here. The write tests
 * also look for names ending in ".writing", since a replaced file with a temporary left beside it
 * is still a failure.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "jeq_host/files.hpp"
#include "tests/support/temp_tree.hpp"

namespace {

namespace fs = std::filesystem;
using jeq_host::Follow;
using jeq_score::testing::TempTree;

// The error, or "" when there was none.
template <class T>
std::string error_of(const std::expected<T, std::string>& result) {
  return result ? std::string() : result.error();
}

std::vector<std::string> temporaries(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().string().ends_with(".writing")) out.push_back(entry.path().filename().string());
  return out;
}

TEST(ReadFile, RefusesWhatIsNotASmallRegularFile) {
  TempTree tree;
  tree.write("small.json", "{}\n");
  tree.write("big.json", std::string(100, 'x'));
  const std::string fifo = tree.path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(tree.path("small.json"), tree.path("link.json"));
  struct Case {
    std::string path;
    Follow follow;
    std::size_t limit;
    std::string error;  // empty: read
  } cases[] = {
      {tree.path("small.json"), Follow::links, 1024, ""},
      {tree.path("link.json"), Follow::links, 1024, ""},
      {tree.path("big.json"), Follow::links, 100, ""},
      {tree.path("big.json"), Follow::links, 99, tree.path("big.json") + ": larger than 99 bytes"},
      // No writer on the other end: a blocking open or read would wait for ever.
      {fifo, Follow::links, 1024, fifo + ": not a regular file"},
      {"/dev/zero", Follow::links, 1024, "/dev/zero: not a regular file"},
      {tree.path("link.json"), Follow::no_links, 1024, tree.path("link.json") + ": Too many levels of symbolic links"},
      {tree.path("missing"), Follow::links, 1024, tree.path("missing") + ": No such file or directory"},
      {tree.path(), Follow::links, 1024, tree.path() + ": Is a directory"},
  };
  for (const auto& c : cases) {
    auto text = jeq_host::read_file(c.path, c.follow, c.limit);
    EXPECT_EQ(error_of(text), c.error) << c.path;
  }
  EXPECT_EQ(jeq_host::read_file(tree.path("small.json"), Follow::links).value_or(""), "{}\n");
}

TEST(ReadFile, TheDefaultLimitIsSixteenMebibytes) {
  TempTree tree;
  // One byte past the limit is enough; the message names the limit, not the size of the file.
  const std::string path = tree.write("huge.json", std::string(jeq_host::read_limit + 1, ' '));
  EXPECT_EQ(error_of(jeq_host::read_file(path, Follow::links)), path + ": larger than 16 MiB");
}

TEST(LinkStaysInside, OnlyLinksOutOfTheirDirectoryAreRefused) {
  TempTree tree;
  tree.write("outside/private.json", "{}");
  tree.write("repo/inner/real.json", "{}");
  fs::create_symlink(tree.path("outside/private.json"), tree.path("repo/out.json"));
  // A relative target is resolved from the directory that holds the link, so this one means
  // repo/inner/real.json.
  fs::create_symlink("inner/real.json", tree.path("repo/in.json"));
  fs::create_symlink("/proc/kmsg", tree.path("repo/kmsg.json"));
  fs::create_symlink("nowhere.json", tree.path("repo/dangling.json"));
  const struct {
    const char* rel;
    bool refused;
  } cases[] = {{"repo/out.json", true},    {"repo/kmsg.json", true},  {"repo/in.json", false},
               {"repo/inner/real.json", false}, {"repo/dangling.json", false}, {"repo/missing.json", false}};
  for (const auto& c : cases) {
    auto inside = jeq_host::link_stays_inside(tree.path(c.rel));
    EXPECT_EQ(!inside.has_value(), c.refused) << c.rel;
    if (c.refused) {
      EXPECT_EQ(inside.error(), tree.path(c.rel) + ": links outside the repository and is not read");
    }
  }
}

TEST(WriteFile, ReplacesTheFileAndALinkAtItWithoutFollowingIt) {
  TempTree tree;
  tree.write("outside/victim", "keep");
  fs::create_symlink(tree.path("outside/victim"), tree.path("jeq.json"));
  ASSERT_TRUE(jeq_host::write_file(tree.path("jeq.json"), "{}\n"));
  EXPECT_FALSE(fs::is_symlink(tree.path("jeq.json")));
  EXPECT_EQ(tree.read("jeq.json"), "{}\n");
  EXPECT_EQ(tree.read("outside/victim"), "keep");
  EXPECT_TRUE(temporaries(tree.path()).empty());
}

TEST(WriteFile, RenameFailureNamesTheTargetAndLeavesNoTemporary) {
  TempTree tree;
  // A directory at the target lets the temporary be written and fails only the rename, so the
  // error names the target. Further down the parent directory is missing, creating the temporary
  // fails, and the error names the temporary.
  tree.mkdir("jeq.json");
  auto written = jeq_host::write_file(tree.path("jeq.json"), "{}\n");
  EXPECT_EQ(error_of(written), tree.path("jeq.json") + ": Is a directory");
  EXPECT_TRUE(temporaries(tree.path()).empty());
  written = jeq_host::write_file(tree.path("missing/jeq.json"), "{}\n");
  ASSERT_FALSE(written);
  // The pid and the counter in the middle of the name vary, so only the two ends are compared.
  EXPECT_TRUE(written.error().starts_with(tree.path("missing/jeq.")) && written.error().ends_with(
                  ".writing: No such file or directory"))
      << written.error();
}

// A writer killed mid-write leaves its temporary; the next writer removes
// those of dead writers and nothing else.
TEST(WriteFile, RemovesTheTemporariesOfDeadWriters) {
  TempTree tree;
  const pid_t dead = fork();
  if (dead == 0) _exit(0);
  ASSERT_GT(dead, 0);
  // The child must be reaped first: until then it is a zombie, which kill still finds, and its
  // temporaries would stay.
  ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
  // The parent of the test process plays the live writer. The test's own pid would not do, as it
  // is passed over before kill is asked.
  const std::string d = std::to_string(dead), live = std::to_string(getppid());
  tree.write("jeq." + d + ".0.writing", std::string(1 << 20, 'x'));
  tree.write("jeq." + d + ".17.writing", "{");
  // Each name misses the pattern in one way: a live pid, no counter, a pid that is not all digits,
  // another ending, another stem.
  const std::vector<std::string> kept = {
      "jeq." + live + ".0.writing",  // a writer still at work
      "jeq." + d + ".writing", "jeq.x" + d + ".0.writing", "jeq." + d + ".0.writing.bak",
      "other." + d + ".0.writing",   // another file's
  };
  for (const auto& name : kept) tree.write(name, "k");
  // Name and pid match those of a dead writer, but a link is not a regular file, so it has to
  // stay.
  fs::create_symlink(tree.path("jeq.json"), tree.path("jeq." + d + ".1.writing"));
  ASSERT_TRUE(jeq_host::write_file(tree.path("jeq.json"), "{}\n"));
  EXPECT_FALSE(fs::exists(tree.path("jeq." + d + ".0.writing")));
  EXPECT_FALSE(fs::exists(tree.path("jeq." + d + ".17.writing")));
  for (const auto& name : kept) EXPECT_EQ(tree.read(name), "k") << name;
  EXPECT_TRUE(fs::is_symlink(tree.path("jeq." + d + ".1.writing")));
  EXPECT_EQ(tree.read("jeq.json"), "{}\n");
}

// Readers never see a file in part, however many writers race.
TEST(WriteFile, ConcurrentWritersLeaveOneWholeVersion) {
  TempTree tree;
  const std::string path = tree.write("jeq.json", std::string(4096, '0'));
  std::vector<std::thread> writers;
  for (char c = 'a'; c < 'a' + 8; ++c)
    writers.emplace_back([&path, c] {
      for (int i = 0; i < 50; ++i) EXPECT_TRUE(jeq_host::write_file(path, std::string(4096, c)));
    });
  for (int i = 0; i < 400; ++i) {
    // A torn write would show as another length or as a mix of characters. Which writer's version
    // is seen does not matter.
    const std::string seen = tree.read("jeq.json");
    ASSERT_EQ(seen.size(), 4096u);
    EXPECT_EQ(seen, std::string(4096, seen[0]));
  }
  for (auto& w : writers) w.join();
  EXPECT_TRUE(temporaries(tree.path()).empty());
}

TEST(Lock, SerialisesReadModifyWriteAcrossWriters) {
  TempTree tree;
  const std::string path = tree.write("count", "0");
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t)
    writers.emplace_back([&path] {
      for (int i = 0; i < 25; ++i) {
        // flock belongs to the open file, and each call of lock opens its own, so threads of one
        // process shut each other out as processes do. held lives to the end of the round, past
        // the write.
        auto held = jeq_host::lock(path);
        ASSERT_TRUE(held) << held.error();
        // A failed read cannot go unnoticed: it would store -999, and the 199 other steps at most
        // could not bring that back to 200.
        const int n = std::stoi(jeq_host::read_file(path, Follow::links).value_or("-1000"));
        ASSERT_TRUE(jeq_host::write_file(path, std::to_string(n + 1)));
      }
    });
  for (auto& w : writers) w.join();
  // 8 threads of 25 rounds each; two writers that read the same number would leave less.
  EXPECT_EQ(tree.read("count"), "200");
  EXPECT_FALSE(fs::exists(path + ".lock"));
}

TEST(Lock, NeverFollowsAPlantedLink) {
  TempTree tree;
  tree.write("outside/victim", "keep");
  // The lock's name can be foretold from the path, so a link may already wait there. The open must
  // fail rather than reach the victim.
  fs::create_symlink(tree.path("outside/victim"), tree.path("jeq.json.lock"));
  auto held = jeq_host::lock(tree.path("jeq.json"));
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error(), tree.path("jeq.json.lock") + ": Too many levels of symbolic links");
  EXPECT_EQ(tree.read("outside/victim"), "keep");
}

// A full disk, two ways: a small tmpfs where this process may mount one, and
// everywhere a file-size limit, which cuts the write short the same way.
class FullDisk : public ::testing::TestWithParam<const char*> {};

TEST_P(FullDisk, KeepsTheOldFileAndNoTemporary) {
  TempTree tree;
  const std::string dir = tree.mkdir("disk");
  const std::string old = std::string(1000, 'o');
  const std::string method = GetParam();
  struct rlimit saved {};
  if (method == "tmpfs") {
    // Mounting needs privileges that a test run often lacks, so this way is skipped without them.
    if (::mount("jeq-test", dir.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  const std::string path = dir + "/jeq.json";
  // 1000 bytes fit in either case, and for "fsize" the limit is not yet set.
  ASSERT_TRUE(jeq_host::write_file(path, old));
  if (method == "fsize") {
    // By default this signal ends the process; ignored, it lets the write past the limit fail with
    // EFBIG instead.
    std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit small = saved;
    // Only the soft limit is lowered, so the process may raise it again without privileges.
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
  }
  // 256 KiB is more than both the 64 KiB tmpfs and the 4096 byte limit, so the write breaks off
  // part way.
  auto written = jeq_host::write_file(path, std::string(256 * 1024, 'n'));
  // Put back before the checks: a failed ASSERT leaves the function, and the limit would then hold
  // for the tests that follow.
  if (method == "fsize") ::setrlimit(RLIMIT_FSIZE, &saved);
  ASSERT_FALSE(written);
  const std::string reason = method == "tmpfs" ? "No space left on device" : "File too large";
  EXPECT_TRUE(written.error().starts_with(dir + "/jeq.") && written.error().ends_with(".writing: " + reason))
      << written.error();
  EXPECT_EQ(tree.read("disk/jeq.json"), old);
  EXPECT_TRUE(temporaries(dir).empty());
  if (method == "tmpfs") ::umount(dir.c_str());
}

// The generator names the cases by their parameter instead of by number.
INSTANTIATE_TEST_SUITE_P(Ways, FullDisk, ::testing::Values("tmpfs", "fsize"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
