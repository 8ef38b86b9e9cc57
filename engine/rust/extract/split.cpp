/*
 * Keeps one instance's parsed files behind a pointer and turns them into a summary or into records
 * on demand. The parse happens once, in prepare; each later call is const and gathers a fresh set
 * of pre-pass facts from it. Before emitting, that set either adopts the summary merged from the
 * other instances or is resolved by itself.
 */
#include "jeq_rust/split.hpp"

#include "rust/extract/prepare.hpp"

namespace jeq_rust::extract {

PreparedFiles::PreparedFiles(std::unique_ptr<Prepared> prepared) : prepared_(std::move(prepared)) {}
PreparedFiles::PreparedFiles(PreparedFiles&&) noexcept = default;
PreparedFiles& PreparedFiles::operator=(PreparedFiles&&) noexcept = default;
PreparedFiles::~PreparedFiles() = default;

PreparedFiles PreparedFiles::prepare(const jeq_vfs::Vfs& snapshot, manifest::Metadata metadata,
                                     const std::function<void(std::uint32_t)>& on_total,
                                     const std::function<void()>& on_file) {
  // Metadata is moved through, so the reader's record is spent here, while the snapshot is passed
  // again to whichever call emits.
  return PreparedFiles(
      std::make_unique<Prepared>(prepare_reporting(snapshot, std::move(metadata), on_total, on_file)));
}

prepass::Shared PreparedFiles::summary() const { return prepared_->gathered().into_shared(); }

Stats PreparedFiles::emit(const jeq_vfs::Vfs& snapshot, prepass::Shared merged, std::string& out) const {
  auto facts = prepared_->gathered();
  facts.adopt(std::move(merged));
  return prepared_->emit(snapshot, facts, out);
}

Stats PreparedFiles::emit_resolved(const jeq_vfs::Vfs& snapshot, std::string& out) const {
  auto facts = prepared_->gathered();
  facts.resolve();
  return prepared_->emit(snapshot, facts, out);
}

Stats PreparedFiles::emit_resolved(const jeq_vfs::Vfs& snapshot, jeq_schema::RecordSink& sink) const {
  auto facts = prepared_->gathered();
  facts.resolve();
  jeq_schema::Writer w(sink);
  // This form takes no Parallel, so the calls run in order on the calling thread.
  return prepared_->emit(snapshot, facts, w, serial());
}

}  // namespace jeq_rust::extract
