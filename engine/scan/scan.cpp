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

std::expected<Scanned, std::string> scan(Clock::time_point start, const jeq_vfs::Vfs& snapshot,
                                         const std::string& root, const std::optional<std::string>& config_file,
                                         bool quote, const jeq_rust::extract::Parallel& parallel) {
  Scanned out;
  out.paths.reserve(snapshot.files.size());
  for (const auto& [path, entry] : snapshot.files) out.paths.push_back(path);
  out.files = snapshot.files.size();

  std::string facts;
  auto extracted = jeq_rust::extract::run(snapshot, facts, parallel);
  if (!extracted) return std::unexpected(extracted.error().display());
  if (const auto fault = jeq_vfs::utf8::first_fault(facts))
    return std::unexpected("the extractor emitted: " + jeq_vfs::utf8::describe(*fault));
  const auto stream = jeq_store::facts::Stream::from_ndjson(facts);
  facts = std::string();  // the stream owns copies; the text is no longer needed

  auto config = jeq_score::config::Config::resolve(config_file, root);
  if (!config) return std::unexpected(std::move(config).error());
  const auto metrics = jeq_score::metrics::Metrics::compute(stream, *config);
  out.report = jeq_score::report_json(*config, metrics);
  out.lines = metrics.lines;
  if (quote) quote_snapshot(out.report, snapshot);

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
                                         bool quote, const jeq_rust::extract::Parallel& parallel) {
  const auto start = jeq_host::now();
  return scan(start, jeq_vfs::from_dir(root), root, config, quote, parallel);
}

std::expected<Scanned, std::string> from_snapshot(const jeq_vfs::Vfs& snapshot, const std::string& root,
                                                  const std::optional<std::string>& config, bool quote,
                                                  const jeq_rust::extract::Parallel& parallel) {
  return scan(jeq_host::now(), snapshot, root, config, quote, parallel);
}

void quote_snapshot(nlohmann::json& report, const jeq_vfs::Vfs& snapshot) {
  jeq_view::quote(report, [&snapshot](std::string_view path) { return snapshot.read(path); });
}

}  // namespace jeq_scan
