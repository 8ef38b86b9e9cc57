#include "jeq_rust/run.hpp"

#include "rust/extract/prepare.hpp"

namespace jeq_rust::extract {

std::expected<Stats, ExtractError> run(const jeq_vfs::Vfs& snapshot, std::string& out, const Parallel& parallel) {
  auto prepared = prepare(snapshot, parallel);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  auto facts = prepared->gathered();
  facts.resolve();
  return prepared->emit(snapshot, facts, out);
}

}  // namespace jeq_rust::extract
