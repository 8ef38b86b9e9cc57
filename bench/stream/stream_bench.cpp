// Writer throughput (lines/s) and reader throughput (bytes/s) on a generated
// stream of about a million lines shaped like an extraction's output.
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "jeq_schema/writer.hpp"
#include "jeq_store/facts.hpp"

namespace {
using namespace jeq_schema;

constexpr std::uint32_t files = 20'000;
constexpr std::uint32_t symbols_per_file = 10;  // with a node, a defines edge and four edges with evidence each

// Built on the first call and shared by both benchmarks, so the writer and the reader work on the
// same facts.
const std::vector<Fact>& facts() {
  static const std::vector<Fact> all = [] {
    std::vector<Fact> out;
    // Exact for the loops below: 2 facts per file and 6 per symbol give 62 a file, 1,240,000 in
    // all, so the vector never has to move them. A fact added to either loop changes the 2 or the
    // 6.
    out.reserve(files * (2 + symbols_per_file * 6));
    for (std::uint32_t f = 0; f < files; ++f) {
      // The remainder spreads the files over 50 directories of 400 each: f = 123 gives
      // crates/c23/src/m123.rs.
      const std::string path = "crates/c" + std::to_string(f % 50) + "/src/m" + std::to_string(f) + ".rs";
      out.emplace_back(Node(Id::file(path), NodeKind::File).attr("lines", 200u + f % 300).attr("path", path));
      out.emplace_back(Edge(EdgeKind::Contains, Id::directory("crates/c" + std::to_string(f % 50) + "/src"),
                            Id::file(path)));
      for (std::uint32_t s = 0; s < symbols_per_file; ++s) {
        // File and symbol number together make each of the 200,000 symbols distinct, while the
        // targets of the calls, environment and process edges below are the same for all of them.
        const Id sym = Id::symbol("demo::m" + std::to_string(f) + "::f" + std::to_string(s));
        out.emplace_back(Node(sym, NodeKind::Symbol).attr("name", "f" + std::to_string(s)).attr("kind", "fn"));
        out.emplace_back(Edge(EdgeKind::Defines, Id::file(path), sym));
        const std::uint32_t line = 10 + s * 15;
        out.emplace_back(Edge(EdgeKind::Calls, sym, Id::symbol("demo::util::helper")));
        out.emplace_back(Edge(EdgeKind::ReadsEnv, sym, Id::env_var("HOME"))
                             .evidence(Evidence::spanning(path, {line, line}, {8, 30}))
                             .attr("via", "literal"));
        out.emplace_back(Edge(EdgeKind::Spawns, sym, Id::process("git"))
                             .evidence(Evidence::spanning(path, {line + 2, line + 4}, {4, 41}))
                             .inferred("binding")
                             .attr("op", "std::process::Command::new"));
        // A repeat, as the visitors produce when they meet a fact twice.
        out.emplace_back(Edge(EdgeKind::ReadsEnv, sym, Id::env_var("HOME"))
                             .evidence(Evidence::spanning(path, {line, line}, {8, 30}))
                             .attr("via", "literal"));
      }
    }
    return out;
  }();
  return all;
}

// Appends the whole stream to the given string and returns the writer's own count of nodes and
// edges, which BM_Writer turns into its rate.
std::size_t write_all(std::string& out) {
  Writer w(out);
  for (const auto& fact : facts()) {
    if (const auto* n = std::get_if<Node>(&fact.record))
      w.node(*n);
    else if (const auto* e = std::get_if<Edge>(&fact.record))
      w.edge(*e);
    else
      w.fact(fact);
  }
  return w.nodes() + w.edges();
}

void BM_Writer(benchmark::State& state) {
  // Summed over all iterations, because the rate counter divides the total by the time of the
  // whole run.
  std::size_t lines = 0;
  for (auto _ : state) {
    std::string out;
    lines += write_all(out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}

// Declared ahead because BM_Reader calls it before its definition.
const std::string& stream_text();

void BM_Reader(benchmark::State& state) {
  // Fetched before the loop, so writing the text is never timed as reading, even if main had not
  // made it already.
  const std::string& text = stream_text();
  for (auto _ : state) {
    auto stream = jeq_store::facts::Stream::from_ndjson(text);
    benchmark::DoNotOptimize(stream.edges.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The reader's input is what write_all produces, so a change to the facts or to the writer's
// format also changes the reader's figures.
const std::string& stream_text() {
  static const std::string text = [] {
    std::string out;
    write_all(out);
    return out;
  }();
  return text;
}

BENCHMARK(BM_Writer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reader)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize has taken out the flags it knows, so whatever is left is a mistake and ends the run
  // before the costly generation.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Generated before timing starts.
  benchmark::AddCustomContext("facts", std::to_string(facts().size()));
  // The context is printed when the benchmarks start, so both entries have to be added before they
  // run.
  benchmark::AddCustomContext("stream bytes", std::to_string(stream_text().size()));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
