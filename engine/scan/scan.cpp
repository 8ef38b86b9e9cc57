#include "jeq_scan/scan.hpp"

#include <chrono>

#include "jeq_host/env.hpp"
#include "jeq_score/config.hpp"
#include "jeq_score/metrics.hpp"
#include "jeq_score/report.hpp"
#include "jeq_store/facts.hpp"
#include "jeq_vfs/utf8.hpp"
#include "jeq_view/quote.hpp"
#include "jeq_rust/run.hpp"

namespace jeq_scan {
namespace {

using Clock = std::chrono::steady_clock;

// Fills the stream, and notes whether every text handed over is UTF-8, as
// the stream's text form must be.
class CheckedSink final : public jeq_schema::RecordSink {
 public:
  explicit CheckedSink(jeq_store::facts::Stream& stream) : fill_(stream) {}
  bool clean() const { return clean_; }

  void header(jeq_schema::Header header) override {
    check(header.root);
    fill_.header(std::move(header));
  }
  void node(jeq_schema::Node node) override {
    check(node.id.text);
    check(node.attrs);
    fill_.node(std::move(node));
  }
  std::size_t edge(jeq_schema::Edge edge) override {
    check(edge.from.text);
    check(edge.to.text);
    for (const auto& ev : edge.ev) {
      check(ev.file);
      check(ev.extractor);
    }
    check(edge.attrs);
    return fill_.edge(std::move(edge));
  }
  const jeq_schema::Edge& edge_at(std::size_t handle) const override { return fill_.edge_at(handle); }
  void expect(std::size_t records) override { fill_.expect(records); }

 private:
  void check(std::string_view text) {
    if (clean_ && !jeq_vfs::utf8::valid(text)) clean_ = false;
  }
  void check(const jeq_schema::Attrs& attrs) {
    for (const auto& [name, value] : attrs) {
      check(name);
      if (value.is_string()) check(value.get_ref<const std::string&>());
    }
  }

  jeq_store::facts::StreamSink fill_;
  bool clean_ = true;
};

// The extraction's facts as records, or the text form's fault when a text
// in them is not UTF-8 (the extraction is then run again as text, to say
// where).
std::expected<std::pair<jeq_store::facts::Stream, jeq_rust::extract::Stats>, std::string> extract(
    const jeq_vfs::Vfs& snapshot, const jeq_rust::extract::Parallel& parallel) {
  jeq_store::facts::Stream stream;
  CheckedSink sink(stream);
  auto extracted = jeq_rust::extract::run(snapshot, sink, parallel);
  if (!extracted) return std::unexpected(extracted.error().display());
  if (sink.clean()) return std::pair{std::move(stream), std::move(*extracted)};
  std::string facts;
  (void)jeq_rust::extract::run(snapshot, facts, parallel);
  if (const auto fault = jeq_vfs::utf8::first_fault(facts))
    return std::unexpected("the extractor emitted: " + jeq_vfs::utf8::describe(*fault));
  return std::unexpected("the extractor emitted text that is not UTF-8");
}

// Freeing a large stream's records one by one takes as long as measuring
// them: the lent threads share it.
void release(jeq_store::facts::Stream& stream, const jeq_rust::extract::Parallel& parallel) {
  const std::size_t parts = parallel.workers;
  parallel.run(parts, [&](std::size_t part, std::size_t) {
    const auto free_share = [&](auto& records) {
      const std::size_t n = records.size();
      for (std::size_t i = n * part / parts; i < n * (part + 1) / parts; ++i) records[i] = {};
    };
    free_share(stream.nodes);
    free_share(stream.edges);
  });
}

std::expected<Scanned, std::string> scan(Clock::time_point start, const jeq_vfs::Vfs& snapshot,
                                         const std::string& root, const std::optional<std::string>& config_file,
                                         Quote quote, const jeq_rust::extract::Parallel& parallel) {
  Scanned out;
  out.paths.reserve(snapshot.files.size());
  for (const auto& [path, entry] : snapshot.files) out.paths.push_back(path);
  out.files = snapshot.files.size();

  auto extraction = extract(snapshot, parallel);
  if (!extraction) return std::unexpected(std::move(extraction).error());
  auto& [stream, stats] = *extraction;
  const auto* extracted = &stats;

  auto config = jeq_score::config::Config::resolve(config_file, root);
  if (!config) return std::unexpected(std::move(config).error());
  const auto metrics = jeq_score::metrics::Metrics::compute(stream, *config);
  out.report = jeq_score::report_json(*config, metrics);
  out.lines = metrics.lines;
  if (quote == Quote::lines) quote_snapshot(out.report, snapshot);
  if (parallel.workers > 1) release(stream, parallel);

  const auto elapsed = jeq_host::now() - start;
  out.ms = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  nlohmann::json left_out = nlohmann::json::array();
  for (const auto& f : extracted->left_out) left_out.push_back({{"path", f.path}, {"reason", f.reason}});
  out.report["scan"] = {{"damaged", extracted->damaged},
                        {"files", out.files},
                        {"jeq", std::string(jeq_score::engine_version)},
                        {"left_out", std::move(left_out)},
                        {"lines", out.lines},
                        {"ms", out.ms}};
  return out;
}

}  // namespace

std::expected<Scanned, std::string> tree(const std::string& root, const std::optional<std::string>& config,
                                         Quote quote, const jeq_rust::extract::Parallel& parallel) {
  const auto start = jeq_host::now();
  return scan(start, jeq_vfs::from_dir(root), root, config, quote, parallel);
}

std::expected<Scanned, std::string> from_snapshot(const jeq_vfs::Vfs& snapshot, const std::string& root,
                                                  const std::optional<std::string>& config, Quote quote,
                                                  const jeq_rust::extract::Parallel& parallel) {
  return scan(jeq_host::now(), snapshot, root, config, quote, parallel);
}

void quote_snapshot(nlohmann::json& report, const jeq_vfs::Vfs& snapshot) {
  jeq_view::quote(report, [&snapshot](std::string_view path) { return snapshot.read(path); });
}

}  // namespace jeq_scan
