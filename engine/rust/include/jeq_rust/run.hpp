#pragma once
// The Rust fact extraction: a snapshot becomes its fact stream.
//
//   prepare(snapshot)            manifests, file lists, every file parsed once
//   prepared.gathered().resolve() facts that cross files
//   prepared.emit(...)           the records, in order
//
// run() does all three.
#include <expected>
#include <string>

#include "jeq_schema/writer.hpp"
#include "jeq_vfs/vfs.hpp"
#include "jeq_rust/error.hpp"
#include "jeq_rust/parallel.hpp"
#include "jeq_rust/stats.hpp"

namespace jeq_rust::extract {

// Appends the fact stream to out; on failure out keeps what was written before
// it. parallel spreads the parsing and each file's facts; the stream does
// not depend on it.
[[nodiscard]] std::expected<Stats, ExtractError> run(const jeq_vfs::Vfs& snapshot, std::string& out,
                                       const Parallel& parallel = serial());

// The same records handed to sink as records: what reading the text of the
// other form back would give, in the same order.
[[nodiscard]] std::expected<Stats, ExtractError> run(const jeq_vfs::Vfs& snapshot, jeq_schema::RecordSink& sink,
                                                     const Parallel& parallel = serial());

}  // namespace jeq_rust::extract
