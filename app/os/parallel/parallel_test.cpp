/*
 * Checks what callers of the shared threads rely on: each index runs exactly once, a worker number
 * is never in use twice at the same moment, and calls that overlap still finish their work. The
 * last test then compares whole extractions, one serial and one spread over the threads, which
 * must give identical output.
 */
#include "app/os/parallel/parallel.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "jeq_vfs/vfs.hpp"
#include "jeq_rust/run.hpp"

namespace app_lib::parallel {
namespace {

TEST(Parallel, EveryIndexRunsOnceAndNoWorkerTwiceAtOnce) {
  const auto& p = threads();
  ASSERT_GE(p.workers, 1u);
  // These cover an empty call, a single index that the pool runs on the caller, a few indices, and
  // enough of them to keep the workers competing.
  for (const std::size_t count : {std::size_t(0), std::size_t(1), std::size_t(3), std::size_t(5000)}) {
    std::vector<std::atomic<int>> runs(count);
    std::vector<std::atomic<bool>> busy(p.workers);
    std::atomic<bool> overlap{false}, bad_worker{false};
    p.run(count, [&](std::size_t i, std::size_t worker) {
      // Leaves before busy is indexed, as a number out of range would reach past its end.
      if (worker >= p.workers) {
        bad_worker = true;
        return;
      }
      // exchange hands back the former value, so true means another task is still running under
      // this worker number.
      if (busy[worker].exchange(true)) overlap = true;
      ++runs[i];
      busy[worker] = false;
    });
    EXPECT_FALSE(overlap) << count;
    EXPECT_FALSE(bad_worker) << count;
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << "index " << i << " of " << count;
  }
}

// Threads started afresh for each of the fifty calls could show far more ids than there are
// workers. The calling thread counts as one of them, being worker 0.
TEST(Parallel, CallsShareTheSameThreads) {
  const auto& p = threads();
  std::mutex m;
  std::set<std::thread::id> seen;
  for (int call = 0; call < 50; ++call)
    p.run(64, [&](std::size_t, std::size_t) {
      const std::scoped_lock lock(m);
      seen.insert(std::this_thread::get_id());
    });
  EXPECT_LE(seen.size(), p.workers);
}

// While one call holds the threads, a second caller and a task's own call
// still run every index once.
TEST(Parallel, OverlappingCallsEachRunEveryIndex) {
  const auto& p = threads();
  // Each pair of outer and inner index has a counter of its own: outer 2 with inner 5 lands on 2 *
  // 30 + 5 = 65.
  constexpr std::size_t outer = 40, inner = 30;
  std::vector<std::atomic<int>> nested(outer * inner);
  std::vector<std::atomic<int>> beside(outer * inner);
  std::jthread other([&] {
    for (std::size_t round = 0; round < outer; ++round)
      p.run(inner, [&](std::size_t i, std::size_t) { ++beside[round * inner + i]; });
  });
  // Whichever call takes the pool first, the others find it busy and run on threads of their own.
  // Waiting for the pool instead would hang a nested call, since its own outer call holds it.
  p.run(outer, [&](std::size_t o, std::size_t) {
    p.run(inner, [&](std::size_t i, std::size_t) { ++nested[o * inner + i]; });
  });
  // Joined by hand because the jthread would otherwise join only at the end of the scope, after
  // the counters had been read.
  other.join();
  for (std::size_t i = 0; i < outer * inner; ++i) {
    EXPECT_EQ(nested[i].load(), 1) << "nested " << i;
    EXPECT_EQ(beside[i].load(), 1) << "beside " << i;
  }
}

// Packages of several files, one that does not parse, one package nested in another.
jeq_vfs::Vfs workspace() {
  jeq_vfs::Vfs v("ws");
  v.insert("Cargo.toml", "[workspace]\nmembers = [\"crates/*\", \"crates/a/inner\"]\n");
  for (const char* name : {"a", "b", "c"}) {
    const std::string dir = fmt::format("crates/{}", name);
    v.insert(dir + "/Cargo.toml", fmt::format("[package]\nname = \"{}\"\nversion = \"0.1.0\"\n", name));
    v.insert(dir + "/src/lib.rs", "mod m0;\nuse std::env;\npub fn top() -> String { env::var(\"HOME\").unwrap() }\n");
    for (int f = 0; f < 12; ++f)
      v.insert(fmt::format("{}/src/m{}.rs", dir, f),
               fmt::format("pub fn f{0}(x: u8) -> u8 {{ println!(\"{{}}\", x); top{0}(x) }}\nfn top{0}(x: u8) -> u8 {{ x }}\n", f));
  }
  v.insert("crates/b/src/broken.rs", "fn (\n");
  v.insert("crates/a/inner/Cargo.toml", "[package]\nname = \"inner\"\nversion = \"0.1.0\"\n");
  v.insert("crates/a/inner/src/lib.rs", "pub struct S(u8);\nunsafe impl Send for S {}\n");
  return v;
}

// Extracts one snapshot twice, without and with the threads. Both runs must agree on whether there
// is a result, on its failures and on every byte written.
void expect_same_stream(const jeq_vfs::Vfs& snapshot, const std::string& what) {
  std::string serial, spread;
  const auto one = jeq_rust::extract::run(snapshot, serial);
  const auto many = jeq_rust::extract::run(snapshot, spread, threads());
  ASSERT_EQ(one.has_value(), many.has_value()) << what;
  if (one) {
    EXPECT_EQ(one->failures, many->failures) << what;
  }
  // Compared inside EXPECT_TRUE so that a mismatch does not print both streams in full.
  EXPECT_TRUE(serial == spread) << what << ": the streams differ";
}

TEST(Parallel, ExtractionGivesTheSerialStream) {
  expect_same_stream(workspace(), "fixture workspace");
  // Real crates where Debian's librust-*-dev packages are installed.
  for (const char* crate : {"tokio-1.24.2", "syn-1.0.107", "regex-1.7.1"}) {
    const std::string dir = std::string("/usr/share/cargo/registry/") + crate;
    // A crate that is not installed is passed over, so on such a machine the fixture alone decides
    // the test.
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0) expect_same_stream(jeq_vfs::from_dir(dir), crate);
  }
}

}  // namespace
}  // namespace app_lib::parallel
