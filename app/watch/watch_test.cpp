/*
 * Runs whole watches against real directories and checks what they announce. Events collects,
 * under a lock, what the emitter receives on the watch's thread; wait asks for something to
 * arrive, settle gives time for anything unwanted to arrive. The Watch fixture goes through
 * watch_tree, while the burst and limit tests use TreeWatch or Inotify directly to choose the
 * quiet time or the number of watches.
 */
#include "app/watch/watch.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>

#include "app/watch/inotify.hpp"
#include "tests/support/workspace.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using app_lib::watch::WatchState;

// Collects emitted events; waits are bounded, never asserted on speed.
class Events {
 public:
  // The function keeps a pointer to this object, so the watch must end before Events is destroyed.
  app_lib::watch::Emit emitter() {
    return [this](std::string_view name, const nlohmann::json& payload) -> std::expected<void, std::string> {
      std::lock_guard guard(lock_);
      seen_.push_back(std::string(name) + " " + payload.dump());
      ready_.notify_all();
      return {};
    };
  }
  // Waits until `count` events arrived or the limit passed.
  std::vector<std::string> wait(std::size_t count, std::chrono::milliseconds limit = 5s) {
    std::unique_lock guard(lock_);
    ready_.wait_for(guard, limit, [&] { return seen_.size() >= count; });
    return seen_;
  }
  // What arrived after a quiet spell well past the debounce delay.
  std::vector<std::string> settle() {
    // Three times 250 ms is 750 ms, so a burst pending at the start falls due within the sleep.
    std::this_thread::sleep_for(app_lib::watch::kQuiet * 3);
    std::lock_guard guard(lock_);
    return seen_;
  }
  void clear() {
    std::lock_guard guard(lock_);
    seen_.clear();
  }

 private:
  std::mutex lock_;
  std::condition_variable ready_;
  std::vector<std::string> seen_;
};

class Watch : public testing::Test {
 protected:
  // events_ is declared last and so destroyed before state_; ending the watch here keeps its
  // thread from calling into a destroyed object.
  void TearDown() override { (void)app_lib::watch::unwatch_tree(state_); }
  void start(const std::string& path) { ASSERT_TRUE(app_lib::watch::watch_tree(path, events_.emitter(), state_).has_value()); }
  std::string event_for(const std::string& path) const { return "tree:changed " + nlohmann::json{{"root", path}}.dump(); }
  jeq_test::Repo repo_;
  WatchState state_;
  Events events_;
};

TEST_F(Watch, OneEventPerWrite) {
  start(repo_.root().string());
  repo_.write("src/a.rs", "1");
  EXPECT_EQ(events_.wait(1), std::vector<std::string>{event_for(repo_.root().string())});
  // wait returns at the first event; settling shows that no second one follows from the same
  // write.
  EXPECT_EQ(events_.settle().size(), 1u);
}

// Ten writes 100 ms apart are one burst. The quiet spell is longer here than
// the page's 250 ms, so that a busy machine stalling a writer cannot split it.
TEST(WatchBurst, ManyWritesOneCall) {
  jeq_test::TempDir dir;
  fs::path root = fs::canonical(dir.path());
  std::atomic<int> calls{0};
  auto watch = app_lib::watch::TreeWatch::start(root, app_lib::watch::Rules::for_root(root), [&] { ++calls; }, 1500ms);
  ASSERT_TRUE(watch.has_value()) << watch.error();
  for (int i = 0; i < 10; ++i) {
    jeq_test::write_file(root / "a.rs", std::to_string(i));
    std::this_thread::sleep_for(100ms);
  }
  // Waits up to about ten seconds for the first call, then two more: longer than the 1500 ms
  // quiet, so a second burst would be counted.
  for (int waited = 0; calls.load() == 0 && waited < 100; ++waited) std::this_thread::sleep_for(100ms);
  std::this_thread::sleep_for(2000ms);
  EXPECT_EQ(calls.load(), 1);
}

TEST_F(Watch, ChangesThatDoNotCount) {
  // Written before the watch starts, so these changes themselves cannot count.
  repo_.write(".gitignore", "target/\n*.log\n");
  repo_.write("src/a.rs", "x");
  repo_.write("vendor/.git/HEAD", "x");
  start(repo_.root().string());
  {
    // Reading raises nothing, as the watch asks for no access events.
    std::ifstream in(repo_ / "src/a.rs");
    std::string s;
    in >> s;
  }
  repo_.write("target/debug/out.rs", "x");
  repo_.write("build.log", "x");
  repo_.write(".git/index.lock", "x");
  repo_.write(".git/refs/heads/topic", "x");
  repo_.write("vendor/.git/HEAD", "y");
  EXPECT_TRUE(events_.settle().empty());
  // Shows that the watch was alive during the silence above.
  repo_.write(".git/HEAD", "ref: refs/heads/topic\n");
  EXPECT_EQ(events_.wait(1).size(), 1u);
}

TEST_F(Watch, NewDirectoriesAreWatchedToo) {
  start(repo_.root().string());
  fs::create_directories(repo_ / "new/deeper");
  EXPECT_EQ(events_.wait(1).size(), 1u);
  // Lets the burst of the new directories pass, so the next event comes from the file in
  // new/deeper.
  events_.settle();
  events_.clear();
  repo_.write("new/deeper/x.rs", "x");
  EXPECT_EQ(events_.wait(1).size(), 1u);
}

// Only what can change a scan takes a watch: the root, src, and Git's folder
// itself, but neither Git's internals nor an ignored build folder.
TEST(WatchLimit, WatchesAllOrReportsWhatItCannot) {
  jeq_test::Repo repo;
  repo.write(".gitignore", "target/\n");
  repo.write("src/lib.rs", "x");
  for (const char* dir : {"target/debug/deps", "target/debug/build", "target/release"})
    fs::create_directories(repo / dir);
  const fs::path root = fs::canonical(repo.root());
  const auto start = [&](std::size_t limit) {
    return app_lib::watch::TreeWatch::start(root, app_lib::watch::Rules::for_root(root), [] {}, 250ms, limit);
  };
  auto fits = start(3);
  EXPECT_TRUE(fits.has_value()) << fits.error();
  // The limit counts per watcher, so the first, still running, takes nothing from this one. Which
  // directory is refused depends on the listing order, hence only the end of the message is
  // compared.
  auto short_one = start(2);
  ASSERT_FALSE(short_one.has_value());
  EXPECT_TRUE(short_one.error().ends_with(": cannot be watched: the limit of watches (fs.inotify.max_user_watches) "
                                          "is reached"))
      << short_one.error();
}

// A directory that appears once the limit is used up ends the watch with the
// error instead of leaving it unwatched in silence.
TEST(WatchLimit, GrowingPastTheLimitEndsTheWatch) {
  jeq_test::TempDir dir;
  const fs::path root = fs::canonical(dir.path());
  // Declared before the watcher, whose event thread uses them until its destructor has joined it.
  std::mutex lock;
  std::condition_variable ready;
  std::vector<std::string> errors;
  auto watcher = app_lib::watch::Inotify::start(
      root,
      [&](const std::expected<app_lib::watch::Event, std::string>& got) {
        std::lock_guard guard(lock);
        if (!got) errors.push_back(got.error());
        ready.notify_all();
      },
      app_lib::watch::Options{{}, 2});
  ASSERT_TRUE(watcher.has_value()) << watcher.error();
  // The root and a use up the limit of 2, so b is the one refused.
  fs::create_directories(root / "a");
  fs::create_directories(root / "b");
  // Declared after the watcher, so the lock is released before the watcher's destructor joins a
  // thread that may want it.
  std::unique_lock guard(lock);
  ready.wait_for(guard, 5s, [&] { return !errors.empty(); });
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].starts_with((root / "b").string() + ": cannot be watched")) << errors[0];
}

TEST_F(Watch, FailuresEndThePreviousWatch) {
  start(repo_.root().string());
  repo_.write("plain.rs", "x");
  auto on_file = app_lib::watch::watch_tree((repo_ / "plain.rs").string(), events_.emitter(), state_);
  ASSERT_FALSE(on_file.has_value());
  EXPECT_EQ(on_file.error(), fs::canonical(repo_ / "plain.rs").string() + " is not a directory");
  EXPECT_EQ(state_.current, nullptr);
  auto missing = app_lib::watch::watch_tree((repo_ / "missing").string(), events_.emitter(), state_);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "No such file or directory");
  // The write of plain.rs may have been announced before its watch ended.
  events_.clear();
  repo_.write("after.rs", "x");
  EXPECT_TRUE(events_.settle().empty());
}

TEST_F(Watch, LinkedPathWatchesTheTargetAndReportsTheGivenPath) {
  jeq_test::TempDir links;
  fs::create_symlink(repo_.root(), links / "project");
  std::string given = (links / "project").string();
  start(given);
  repo_.write("a.rs", "x");
  EXPECT_EQ(events_.wait(1), std::vector<std::string>{event_for(given)});
}

TEST_F(Watch, EndingDropsAPendingBurst) {
  start(repo_.root().string());
  repo_.write("a.rs", "x");
  // Normally comes within the 250 ms quiet, so the burst is still pending or not yet signalled.
  // The second call finds no watch and succeeds all the same.
  EXPECT_TRUE(app_lib::watch::unwatch_tree(state_).has_value());
  EXPECT_TRUE(app_lib::watch::unwatch_tree(state_).has_value());
  EXPECT_TRUE(events_.settle().empty());
}

}  // namespace
