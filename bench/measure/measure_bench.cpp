// Measuring a generated fact stream shaped like a mid-sized workspace: files
// of symbols with their signatures, calls, spawns, silences and bodies. The
// stream is read once, outside the timing; the counter is the cost of one
// million facts, which stays flat as the stream grows.
#include <benchmark/benchmark.h>

#include <string>

#include <fmt/format.h>

#include "jeq_score/config.hpp"
#include "jeq_score/metrics.hpp"
#include "jeq_store/facts.hpp"

namespace {

// About 100 facts per file, 20 symbols each.
std::string generate(std::size_t files) {
  std::string out = R"({"t":"header","schema":"0.1.0","extractor":"rust","root":"/bench"})"
                    "\n";
  auto line = [&](std::string text) {
    out += text;
    out += '\n';
  };
  const auto ev = [](std::size_t f, std::size_t l) {
    return fmt::format(R"([{{"file":"crates/p{}/src/f{}.rs","line":[{},{}],"col":[4,20],"extractor":"rust"}}])", f % 40,
                       f, l, l + 3);
  };
  for (std::size_t p = 0; p < 40; ++p) {
    line(fmt::format(R"({{"t":"node","id":"pkg:p{}","kind":"package","attrs":{{"name":"p{}","version":"0.1.0"}}}})", p,
                     p));
    if (p % 4 == 0)
      line(fmt::format(R"({{"t":"edge","kind":"contains","from":"pkg:p{}","to":"bin:p{}"}})", p, p));
  }
  for (std::size_t f = 0; f < files; ++f) {
    const std::size_t pkg = f % 40;
    const bool test = f % 10 == 9;
    line(fmt::format(R"({{"t":"node","id":"file:crates/p{}/src/f{}.rs","kind":"file","attrs":{{"lines":{},"path":"crates/p{}/src/f{}.rs"{}}}}})",
                     pkg, f, 200 + f % 1500, pkg, f, test ? R"(,"role":"test")" : ""));
    line(fmt::format(R"({{"t":"edge","kind":"silences","from":"file:crates/p{}/src/f{}.rs","to":"cap:lint","ev":{},"attrs":{{"breadth":"{}","lint":"dead_code","scope":"{}"}}}})",
                     pkg, f, ev(f, 1), f % 3 ? "specific" : "broad", f % 5 ? "item" : "crate"));
    for (std::size_t s = 0; s < 20; ++s) {
      const auto sym = fmt::format("sym:p{}::m{}::f{}", pkg, f, s);
      const std::size_t at = 10 + s * 8;
      line(fmt::format(R"({{"t":"node","id":"{}","kind":"symbol","attrs":{{"body":"{{ body {} }}","lang:kind":"fn","name":"f{}"}}}})",
                       sym, (f * 20 + s) % 5000, s));
      line(fmt::format(R"({{"t":"edge","kind":"contains","from":"file:crates/p{}/src/f{}.rs","to":"{}","ev":{}}})", pkg, f,
                       sym, ev(f, at)));
      line(fmt::format(R"({{"t":"edge","kind":"defines","from":"{}","to":"type:T{}_{}"}})", sym, pkg, s));
      line(fmt::format(R"({{"t":"edge","kind":"param","from":"{}","to":"type:{}","ev":{}}})", sym,
                       s % 3 ? fmt::format("&T{}_{}", (pkg + s) % 40, s) : std::string("&str"), ev(f, at)));
      line(fmt::format(R"({{"t":"edge","kind":"returns","from":"{}","to":"type:Result<T{}_{}, String>","ev":{}}})", sym,
                       pkg, s, ev(f, at)));
      switch (s % 5) {
        case 0:
          line(fmt::format(R"({{"t":"edge","kind":"spawns","from":"{}","to":"proc:{}","ev":{},"attrs":{{"via":"{}"}}}})",
                           sym, s % 2 ? "git" : "/bin/sh", ev(f, at + 1), f % 2 ? "literal" : "env"));
          break;
        case 1:
          line(fmt::format(R"({{"t":"edge","kind":"spawn_arg","from":"{}","to":"proc:sh","ev":{},"attrs":{{"value":"--no-verify","via":"unresolved"}}}})",
                           sym, ev(f, at + 2)));
          break;
        case 2:
          line(fmt::format(R"({{"t":"edge","kind":"calls","from":"{}","to":"ext:enforce_read"}})", sym));
          line(fmt::format(R"({{"t":"edge","kind":"default_arm","from":"{}","to":"cap:dispatch","ev":{},"attrs":{{"arms":3,"empty":true}}}})",
                           sym, ev(f, at + 3)));
          break;
        case 3:
          line(fmt::format(R"({{"t":"edge","kind":"effect_exec","from":"{}","to":"cap:exec","ev":{}}})", sym, ev(f, at + 4)));
          break;
        default:
          line(fmt::format(R"({{"t":"edge","kind":"interpolates","from":"{}","to":"cap:json","ev":{},"attrs":{{"via":"format"}}}})",
                           sym, ev(f, at + 5)));
      }
    }
  }
  return out;
}

void BM_Measure(benchmark::State& state) {
  const auto stream = jeq_store::facts::Stream::from_ndjson(generate(static_cast<std::size_t>(state.range(0))));
  const auto config = jeq_score::config::Config::starting();
  const double facts = static_cast<double>(stream.nodes.size() + stream.edges.size());
  for (auto _ : state) benchmark::DoNotOptimize(jeq_score::metrics::Metrics::compute(stream, config));
  state.counters["facts"] = facts;
  state.counters["per_million_facts"] = benchmark::Counter(
      facts / 1e6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * facts));
}

// Reading the same stream back, for scale: measurement should cost less.
void BM_Read(benchmark::State& state) {
  const auto text = generate(static_cast<std::size_t>(state.range(0)));
  double facts = 0;
  for (auto _ : state) {
    const auto stream = jeq_store::facts::Stream::from_ndjson(text);
    facts = static_cast<double>(stream.nodes.size() + stream.edges.size());
    benchmark::DoNotOptimize(stream);
  }
  state.counters["per_million_facts"] = benchmark::Counter(
      facts / 1e6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// About 250 thousand and 1 million facts.
BENCHMARK(BM_Measure)->Arg(500)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
