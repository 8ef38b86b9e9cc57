// The MCP endpoint over loopback: sequential requests, one per connection,
// on a warm session holding the scan of a generated ~200,000-line workspace.
// Prints requests per second and the p50/p99 latency of "tools/list" and of
// "tools/call" score, each beside its goal: at least 5,000 requests/s, p99
// of score under 5 ms. A warm score looks whether the tree changed since its
// scan before it answers.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/mcp/mcp.hpp"
#include "app/os/parallel/parallel.hpp"
#include "bench_corpus/corpus.hpp"
#include "tests/support/http.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace http = jeq_test::http;

struct Figures {
  double per_second, p50_ms, p99_ms;
};

Figures measure(std::uint16_t port, const std::string& body, std::size_t count) {
  const std::string request = http::request("POST", "/mcp", body);
  std::vector<double> ms;
  ms.reserve(count);
  const auto start = Clock::now();
  for (std::size_t i = 0; i < count; ++i) {
    const auto t = Clock::now();
    const auto res = http::exchange(port, request);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
    if (!res || res->status != 200) {
      std::fprintf(stderr, "request %zu failed\n", i);
      std::exit(1);
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::sort(ms.begin(), ms.end());
  return {double(count) / seconds, ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)]};
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t count = argc > 1 ? std::stoul(argv[1]) : 5000;
  const auto corpus = bench_corpus::generated(200'000);
  app_lib::mcp::Endpoint endpoint(app_lib::parallel::threads());
  const auto port = endpoint.listen(0);
  if (!port || !endpoint.serve()) {
    std::fprintf(stderr, "%s\n", port ? "could not serve" : port.error().c_str());
    return 1;
  }
  const std::string score =
      nlohmann::json{{"id", 1}, {"method", "tools/call"},
                     {"params", {{"name", "score"}, {"arguments", {{"path", corpus.root}}}}}}
          .dump();
  // The first score scans. The tree was written just before, too late for
  // file times to tell a later write from it, so the second scans again;
  // every later one answers from the session.
  for (const char* which : {"first score (scan)", "second score (the just written tree again)"}) {
    const auto warm_start = Clock::now();
    const auto warm = http::exchange(*port, http::request("POST", "/mcp", score), std::chrono::minutes(5));
    if (!warm || warm->status != 200 || warm->body.find("isError") != std::string::npos) {
      std::fprintf(stderr, "the %s failed: %s\n", which, warm ? warm->body.c_str() : "no answer");
      return 1;
    }
    std::printf("%s: %.0f ms\n", which, std::chrono::duration<double, std::milli>(Clock::now() - warm_start).count());
  }
  std::printf("%-12s %10s %10s %10s %10s   (%zu sequential requests each)\n", "request", "req/s", "goal", "p50 ms",
              "p99 ms", count);
  for (const auto& [name, body] : {std::pair<const char*, std::string>{"tools/list", R"({"id":2,"method":"tools/list"})"},
                                   std::pair<const char*, std::string>{"score", score}}) {
    const Figures f = measure(*port, body, count);
    std::printf("%-12s %10.0f %10s %10.3f %10.3f\n", name, f.per_second, ">= 5000", f.p50_ms, f.p99_ms);
  }
  endpoint.stop();
  std::filesystem::remove_all(corpus.root);
  return 0;
}
