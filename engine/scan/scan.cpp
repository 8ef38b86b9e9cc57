#include "jeq_scan/scan.hpp"

#include <algorithm>
#include <functional>
#include <chrono>
#include <vector>

#include "jeq_host/env.hpp"
#include "jeq_score/config.hpp"
#include "jeq_score/metrics.hpp"
#include "jeq_score/report.hpp"
#include "jeq_store/facts.hpp"
#include "jeq_vfs/utf8.hpp"
#include "jeq_view/quote.hpp"
#include "jeq_rust/reuse.hpp"
#include "jeq_rust/run.hpp"

namespace jeq_scan {
namespace {

using Clock = std::chrono::steady_clock;

// The extraction's facts as records, or the text form's fault when a text
// in them is not UTF-8 (the extraction is then run again as text, to say
// where).
std::expected<std::pair<jeq_store::facts::Stream, jeq_rust::extract::Stats>, std::string> extract(
    const jeq_vfs::Vfs& snapshot, const jeq_rust::extract::Parallel& parallel, jeq_rust::extract::Kept* kept) {
  jeq_store::facts::Stream stream;
  jeq_store::facts::StreamSink sink(stream);
  auto extracted =
      kept ? jeq_rust::extract::run(snapshot, sink, parallel, *kept) : jeq_rust::extract::run(snapshot, sink, parallel);
  if (!extracted) return std::unexpected(extracted.error().display());
  // Records taken over from the kept run were checked when they were made.
  const bool checked = kept && kept->utf8() && jeq_vfs::utf8::valid(stream.root);
  if (checked || utf8(stream, parallel)) return std::pair{std::move(stream), std::move(*extracted)};
  if (kept) kept->give_back(stream.nodes.blocks(), stream.edges.blocks(), parallel);
  std::string facts;
  (void)jeq_rust::extract::run(snapshot, facts, parallel);
  if (const auto fault = jeq_vfs::utf8::first_fault(facts))
    return std::unexpected("the extractor emitted: " + jeq_vfs::utf8::describe(*fault));
  return std::unexpected("the extractor emitted text that is not UTF-8");
}

// What the measurement keeps beside the extraction's records.
struct Measured final : jeq_rust::extract::Kept::Beside {
  jeq_score::metrics::Kept kept;
};

// The stream measured for its report, through what the last measurement
// beside kept's records left when there is kept.
jeq_score::metrics::Metrics measure(const jeq_store::facts::Stream& stream, const jeq_score::config::Config& config,
                                    const jeq_score::metrics::Metrics::Spread& spread, jeq_rust::extract::Kept* kept) {
  constexpr auto shown = jeq_score::findings_shown;
  if (!kept) return jeq_score::metrics::Metrics::compute(stream, config, spread, shown);
  auto& beside = kept->beside();
  if (!beside) beside = std::make_unique<Measured>();
  return jeq_score::metrics::Metrics::compute(stream, config, spread, kept->stamps(),
                                              static_cast<Measured&>(*beside).kept, shown);
}

// Freeing a large stream's records one by one takes as long as measuring
// them: the lent threads share the blocks.
void release(jeq_store::facts::Stream& stream, const jeq_rust::extract::Parallel& parallel) {
  auto& nodes = stream.nodes.blocks();
  auto& edges = stream.edges.blocks();
  // Blocks given back to be kept left nothing: no threads woken for that.
  const auto empty = [](const auto& block) { return block.empty(); };
  // Swapped out, not assigned {}: that would keep each block's room for the
  // calling thread to free.
  if (!std::ranges::all_of(nodes, empty) || !std::ranges::all_of(edges, empty))
    parallel.run(std::max(nodes.size(), edges.size()), [&](std::size_t b, std::size_t) {
      if (b < nodes.size()) std::vector<jeq_schema::Node>().swap(nodes[b]);
      if (b < edges.size()) std::vector<jeq_schema::Edge>().swap(edges[b]);
    });
  stream.nodes.recount();
  stream.edges.recount();
}

// The snapshot's files read and checked on the threads the scan lends.
jeq_vfs::Spread spread_over(const jeq_rust::extract::Parallel& parallel) {
  return [&parallel](std::size_t count, const std::function<void(std::size_t)>& each) {
    parallel.run(count, [&each](std::size_t i, std::size_t) { each(i); });
  };
}

std::expected<Scanned, std::string> scan(Clock::time_point start, const jeq_vfs::Vfs& snapshot,
                                         const std::string& root, const std::optional<std::string>& config_file,
                                         Quote quote, const jeq_rust::extract::Parallel& parallel,
                                         jeq_rust::extract::Kept* kept) {
  Scanned out;
  out.paths.reserve(snapshot.files.size());
  for (const auto& [path, entry] : snapshot.files) out.paths.push_back(path);
  out.files = snapshot.files.size();

  auto extraction = extract(snapshot, parallel, kept);
  if (!extraction) return std::unexpected(std::move(extraction).error());
  auto& [stream, stats] = *extraction;
  const auto* extracted = &stats;

  // What the extraction lent the stream goes back to be kept, not freed.
  const auto give_back = [&] {
    if (!kept) return;
    kept->give_back(stream.nodes.blocks(), stream.edges.blocks(), parallel);
    stream.nodes.recount();
    stream.edges.recount();
  };
  auto config = jeq_score::config::Config::resolve(config_file, root);
  if (!config) {
    give_back();
    return std::unexpected(std::move(config).error());
  }
  const auto metrics = measure(stream, *config, spread_over(parallel), kept);
  out.report = jeq_score::report_json(*config, metrics);
  out.lines = metrics.lines;
  if (quote == Quote::lines) quote_snapshot(out.report, snapshot);
  give_back();
  if (parallel.workers > 1) release(stream, parallel);

  const auto elapsed = jeq_host::now() - start;
  out.ms = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  nlohmann::json left_out = nlohmann::json::array();
  for (const auto& f : extracted->left_out) left_out.push_back({{"path", f.path}, {"reason", f.reason}});
  nlohmann::json damaged = nlohmann::json::array();
  for (const auto& f : extracted->damaged) {
    nlohmann::json lines = nlohmann::json::array();
    for (const auto& [from, to] : f.lines) lines.push_back({from, to});
    damaged.push_back({{"lines", std::move(lines)}, {"path", f.path}});
  }
  out.report["scan"] = {{"damaged", std::move(damaged)},
                        {"files", out.files},
                        {"jeq", std::string(jeq_score::engine_version)},
                        {"left_out", std::move(left_out)},
                        {"lines", out.lines},
                        {"ms", out.ms}};
  return out;
}

}  // namespace

bool utf8(const jeq_store::facts::Stream& stream, const jeq_rust::extract::Parallel& parallel) {
  const auto& nodes = stream.nodes.blocks();
  const auto& edges = stream.edges.blocks();
  const std::size_t blocks = std::max(nodes.size(), edges.size());
  std::vector<char> block_clean(blocks, 1);
  parallel.run(blocks, [&](std::size_t b, std::size_t) {
    const auto all_clean = [&](const auto& records) {
      return b >= records.size() ||
             std::ranges::all_of(records[b], [](const auto& r) { return jeq_rust::extract::utf8(r); });
    };
    block_clean[b] = all_clean(nodes) && all_clean(edges);
  });
  return jeq_vfs::utf8::valid(stream.root) && std::ranges::all_of(block_clean, [](char c) { return c != 0; });
}

std::expected<Scanned, std::string> tree(const std::string& root, const std::optional<std::string>& config,
                                         Quote quote, const jeq_rust::extract::Parallel& parallel) {
  const auto start = jeq_host::now();
  const auto snapshot = jeq_vfs::read_dir(root, spread_over(parallel));
  if (!snapshot) return std::unexpected(snapshot.error());
  return scan(start, *snapshot, root, config, quote, parallel, nullptr);
}

std::expected<Scanned, std::string> tree(const std::string& root, const std::optional<std::string>& config,
                                         Quote quote, const jeq_rust::extract::Parallel& parallel,
                                         jeq_rust::extract::Kept& kept) {
  const auto start = jeq_host::now();
  auto snapshot = jeq_vfs::read_dir(root, spread_over(parallel), &kept.last_read());
  if (!snapshot) return std::unexpected(snapshot.error());
  auto scanned = scan(start, *snapshot, root, config, quote, parallel, &kept);
  // The marks of texts taken over hold only against the run kept holds.
  kept.last_read() = scanned ? std::move(*snapshot) : jeq_vfs::Vfs();
  return scanned;
}

std::expected<Scanned, std::string> from_snapshot(const jeq_vfs::Vfs& snapshot, const std::string& root,
                                                  const std::optional<std::string>& config, Quote quote,
                                                  const jeq_rust::extract::Parallel& parallel) {
  return scan(jeq_host::now(), snapshot, root, config, quote, parallel, nullptr);
}

void quote_snapshot(nlohmann::json& report, const jeq_vfs::Vfs& snapshot) {
  jeq_view::quote(report, [&snapshot](std::string_view path) { return snapshot.read(path); });
}

}  // namespace jeq_scan
