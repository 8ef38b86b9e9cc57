// The terminal flood in the real window: `head -c 500000000 /dev/zero | tr
// '\0' a; echo END` typed into the dock's login shell on a private Xvfb,
// through the native session, the page's channel and xterm, paced by the
// page's acknowledgements. MB/s until END and the prompt are on the screen
// (goal: at least 5) and the growth of the WebKit web process's resident
// memory meanwhile (goal: under 200 MB). JEQ_BENCH_FLOOD_MB makes it smaller.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/driven.hpp"
#include "tests/support/workspace.hpp"

namespace {

using app_shell::Json;
using app_shell::testing::Driver;
using Clock = std::chrono::steady_clock;

// The resident bytes of this process's WebKit web processes.
std::size_t web_processes() {
  std::size_t sum = 0;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return 0;
  const std::string me = std::to_string(::getpid());
  while (const dirent* e = ::readdir(proc)) {
    const std::string pid = e->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream status("/proc/" + pid + "/status");
    std::string line, name, parent;
    std::size_t rss = 0;
    while (std::getline(status, line)) {
      if (line.starts_with("Name:")) name = line.substr(line.find_first_not_of(" \t", 5));
      if (line.starts_with("PPid:")) parent = line.substr(line.find_first_not_of(" \t", 5));
      if (line.starts_with("VmRSS:")) rss = std::stoull(line.substr(6)) * 1024;
    }
    if (parent == me && name.starts_with("WebKitWebProces")) sum += rss;
  }
  ::closedir(proc);
  return sum;
}

void BM_WindowFlood(benchmark::State& state) {
  const char* mb = std::getenv("JEQ_BENCH_FLOOD_MB");
  const std::size_t bytes = mb != nullptr ? std::strtoull(mb, nullptr, 10) * 1'000'000 : 500'000'000;
  jeq_test::ConfigHome home;
  jeq_test::ScopedEnv shell("SHELL", "/bin/bash");
  jeq_test::Repo repo;
  repo.write("src/main.rs", "fn main() {}\n");
  repo.write("Cargo.toml", "[package]\nname = \"tiny\"\nversion = \"0.1.0\"\nedition = \"2021\"\n");
  repo.commit_all();
  jeq_test::write_file(home.jeq() / "settings.json", R"({"onboarded": true, "watch": false, "theme": "light"})");
  jeq_test::write_file(home.jeq() / "recent.json",
                       Json::array({{{"path", repo.root().string()}, {"at", std::time(nullptr)}, {"name", "tiny"}}}).dump());
  double seconds = 0, growth = 0;
  std::string failed;
  for (auto _ : state) {
    Driver driver([&](Driver& d) {
      auto fail = [&](const char* why) { failed = why; };
      if (!d.wait_for("return !!document.querySelector('.recent-open');")) return fail("no picker");
      d.eval("document.querySelector('.recent-open').click();");
      if (!d.wait_for("return document.querySelectorAll('.ring').length === 5;", std::chrono::seconds(120)))
        return fail("no workspace");
      d.eval("window.dispatchEvent(new KeyboardEvent('keydown', {code: 'KeyJ', key: 'j', ctrlKey: true, bubbles: true}));");
      if (!d.wait_for("return (document.querySelector('.xterm-rows')?.innerText ?? '').trim().length > 0;",
                      std::chrono::seconds(60)))
        return fail("no prompt");
      // The flood's growth, not the page's own while it settles after the open.
      std::this_thread::sleep_for(std::chrono::seconds(5));
      const std::size_t before = web_processes();
      std::atomic<std::size_t> most = before;
      std::atomic<bool> sampling = true;
      std::thread sampler([&] {
        while (sampling) {
          most = std::max(most.load(), web_processes());
          std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
      });
      const std::string line = "head -c " + std::to_string(bytes) + " /dev/zero | tr '\\0' a; echo END\r";
      const auto start = Clock::now();
      d.eval("document.querySelector('.xterm-helper-textarea').dispatchEvent(new InputEvent('input', {data: " + Json(line).dump() +
             ", inputType: 'insertText'}));");
      // END after the last a's on their row, the prompt on the next.
      const bool ended = d.wait_for(
          "const rows = [...document.querySelectorAll('.xterm-rows > div')].map((r) => r.textContent.trimEnd());"
          "const at = rows.findIndex((r) => /^a+END$/.test(r));"
          "return at > 0 && /^a+$/.test(rows[at - 1]) && /[$#]$/.test(rows[at + 1] ?? '');",
          std::chrono::seconds(1800));
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
      sampling = false;
      sampler.join();
      growth = (static_cast<double>(std::max(most.load(), web_processes())) - static_cast<double>(before)) / 1e6;
      if (!ended) fail("no END and prompt");
    });
    app_lib::run_with(jeq_test::driven(driver));
  }
  if (!failed.empty()) return state.SkipWithError(failed.c_str());
  state.counters["MB/s"] = static_cast<double>(bytes) / 1e6 / seconds;
  state.counters["goal MB/s"] = 5;
  state.counters["growth MB"] = growth;
  state.counters["goal growth MB"] = 200;
}
BENCHMARK(BM_WindowFlood)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
