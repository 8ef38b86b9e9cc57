#pragma once
// One scan: snapshot, extraction, measurement, scores and the report, with
// the findings' source lines quoted from the same snapshot. Nothing is kept
// between calls.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "jeq_store/facts.hpp"
#include "jeq_vfs/vfs.hpp"
#include "jeq_rust/parallel.hpp"
#include "jeq_rust/reuse.hpp"

namespace jeq_scan {

// Whether the report's findings carry the source line they point at.
enum class Quote { lines, none };

struct Scanned {
  // With "scan" {"damaged", "files", "jeq", "left_out", "lines", "ms"}: the
  // Rust files measured with unreadable parts skipped, and those not measured
  // as {"path", "reason"}, both ascending by path.
  nlohmann::json report;
  std::uint64_t ms = 0;            // whole milliseconds, up to the end of quoting
  std::uint64_t files = 0;         // files in the snapshot, excluded ones included
  std::uint64_t lines = 0;         // measured line total
  std::vector<std::string> paths;  // the snapshot's paths, ascending
};

// config: the project file to use; without one the standard is searched from
// root up. Fails with "{root}: {reason}" when root is no directory it can
// open, then with the extraction's message, "the extractor emitted: {}" or
// the configuration's message, in that order; the standard is read only
// after the extraction has run.
// parallel spreads the extraction's work; the report does not depend on it.
[[nodiscard]] std::expected<Scanned, std::string> tree(const std::string& root, const std::optional<std::string>& config,
                                         Quote quote,
                                         const jeq_rust::extract::Parallel& parallel = jeq_rust::extract::serial());

// The same through what kept holds of an earlier scan of this root, which
// then holds this one's: only what changed is parsed and visited again.
[[nodiscard]] std::expected<Scanned, std::string> tree(const std::string& root, const std::optional<std::string>& config,
                                                       Quote quote, const jeq_rust::extract::Parallel& parallel,
                                                       jeq_rust::extract::Kept& kept);

// The same over a snapshot the caller holds; its time starts here.
[[nodiscard]] std::expected<Scanned, std::string> from_snapshot(
    const jeq_vfs::Vfs& snapshot, const std::string& root, const std::optional<std::string>& config, Quote quote,
    const jeq_rust::extract::Parallel& parallel = jeq_rust::extract::serial());

// Whether every text in the stream is UTF-8, as the stream's text form must
// be; the lent threads share the records.
[[nodiscard]] bool utf8(const jeq_store::facts::Stream& stream,
                        const jeq_rust::extract::Parallel& parallel = jeq_rust::extract::serial());

// Quotes the report's findings from the snapshot's texts, so a file changed
// on disk after the snapshot was taken is quoted as it was measured.
void quote_snapshot(nlohmann::json& report, const jeq_vfs::Vfs& snapshot);

}  // namespace jeq_scan
