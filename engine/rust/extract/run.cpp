#include "jeq_rust/run.hpp"

#include "rust/extract/prepare.hpp"

namespace jeq_rust::extract {

namespace {

std::expected<Stats, ExtractError> run_into(const jeq_vfs::Vfs& snapshot, jeq_schema::Writer& w,
                                            const Parallel& parallel) {
  auto prepared = prepare(snapshot, parallel);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  auto facts = prepared->gathered(parallel);
  facts.resolve();
  // The visitors read what resolving carried along the calls, never the calls.
  facts.calls = {};
  return std::move(*prepared).emit_spending(snapshot, facts, w, parallel);
}

}  // namespace

std::expected<Stats, ExtractError> run(const jeq_vfs::Vfs& snapshot, std::string& out, const Parallel& parallel) {
  // Facts run to about twice the source they come from: growing the text in
  // place saves copying it over and over as it doubles.
  std::size_t source_bytes = 0;
  for (const auto& [path, file] : snapshot.files)
    if (path.ends_with(".rs")) source_bytes += file.text.size();
  out.reserve(out.size() + 2 * source_bytes);
  jeq_schema::Writer w(out);
  return run_into(snapshot, w, parallel);
}

std::expected<Stats, ExtractError> run(const jeq_vfs::Vfs& snapshot, jeq_schema::RecordSink& sink,
                                       const Parallel& parallel) {
  jeq_schema::Writer w(sink);
  return run_into(snapshot, w, parallel);
}

}  // namespace jeq_rust::extract
