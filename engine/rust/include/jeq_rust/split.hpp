#pragma once
// The extraction in halves, for a snapshot whose sources are split between
// several engine instances: each prepares its own files once, hands its
// pre-pass facts to the others as a summary, and later writes its records with
// the summary all of them merged.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "jeq_rust/manifest.hpp"
#include "jeq_schema/writer.hpp"
#include "jeq_vfs/vfs.hpp"
#include "jeq_rust/shared.hpp"
#include "jeq_rust/stats.hpp"

namespace jeq_rust::extract {

struct Prepared;

// The parsed files of one instance, kept from its summary to its records.
class PreparedFiles {
 public:
  // Parses the files of every package the metadata names. on_total gets the
  // number of files once, before the first is parsed; on_file is called before
  // each file is parsed, whether or not it parses. Never fails.
  static PreparedFiles prepare(const jeq_vfs::Vfs& snapshot, manifest::Metadata metadata,
                               const std::function<void(std::uint32_t)>& on_total,
                               const std::function<void()>& on_file);

  PreparedFiles(PreparedFiles&&) noexcept;
  PreparedFiles& operator=(PreparedFiles&&) noexcept;
  ~PreparedFiles();

  // The pre-pass over these files, unresolved, as a summary.
  [[nodiscard]] prepass::Shared summary() const;
  // The records of these files, written with the pre-pass facts of the merged
  // summary in place of their own. Appends to out; the files stay as they were.
  Stats emit(const jeq_vfs::Vfs& snapshot, prepass::Shared merged, std::string& out) const;
  // The records of these files with their own pre-pass facts, resolved: the
  // whole extraction when these are all the snapshot's files.
  Stats emit_resolved(const jeq_vfs::Vfs& snapshot, std::string& out) const;
  // The same records handed to sink as records, as run() hands them.
  Stats emit_resolved(const jeq_vfs::Vfs& snapshot, jeq_schema::RecordSink& sink) const;

 private:
  explicit PreparedFiles(std::unique_ptr<Prepared> prepared);
  std::unique_ptr<Prepared> prepared_;
};

}  // namespace jeq_rust::extract
