#pragma once
// The prepared snapshot: what preparation found and parsed, read by the
// pre-pass and by emission. Owns every syntax tree until it is dropped.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "jeq_schema/fact.hpp"
#include "jeq_vfs/vfs.hpp"
#include "jeq_rust/error.hpp"
#include "jeq_rust/manifest.hpp"
#include "jeq_rust/parallel.hpp"
#include "jeq_schema/writer.hpp"
#include "jeq_rust/stats.hpp"
#include "rust/extract/declared_modules.hpp"
#include "rust/prepass/package_facts.hpp"
#include "rust/prepass/parsed_file.hpp"
#include "rust/visit/file_visitor.hpp"

namespace jeq_rust::extract {

// The crate map's key for a package name: '-' read as '_'.
inline std::string crate_key(std::string_view name) {
  std::string s(name);
  for (char& c : s)
    if (c == '-') c = '_';
  return s;
}

struct Prepared {
  // One entry per named package of the metadata, in metadata order, so that
  // entry k belongs to the k-th named package even when two share a name.
  std::vector<std::pair<jeq_schema::Id, std::vector<prepass::ParsedFile>>> packages;
  std::vector<std::string> failures;
  std::vector<LeftOut> left_out;  // the failures, path and message apart
  manifest::Metadata metadata;
  visit::CrateMap crates;  // crate_key(name) -> package id; the later package wins

  // The pre-pass facts of every parsed file, packages and files in order.
  // parallel spreads the files' walks; the facts do not depend on it.
  prepass::PackageFacts gathered(const Parallel& parallel = serial()) const;

  // Emission: the header, then per package its node, binaries, dependencies
  // and directory, then per parsed file its directory, its file node and the
  // file visitor's facts. Appends to out.
  Stats emit(const jeq_vfs::Vfs& snapshot, const prepass::PackageFacts& facts, std::string& out) const;
  // The same through the caller's writer, each file's facts made on one of
  // parallel's workers; the records and their order do not depend on it.
  Stats emit(const jeq_vfs::Vfs& snapshot, const prepass::PackageFacts& facts, jeq_schema::Writer& w,
             const Parallel& parallel) const;
  // The same, freeing each file's syntax tree as soon as its facts are made,
  // so memory holds the trees or their facts, never both: the prepared
  // snapshot is spent.
  Stats emit_spending(const jeq_vfs::Vfs& snapshot, const prepass::PackageFacts& facts, jeq_schema::Writer& w,
                      const Parallel& parallel) &&;

 private:
  // done(package, file) is called by the worker that made that file's facts.
  Stats emit_with(const jeq_vfs::Vfs& snapshot, const prepass::PackageFacts& facts, jeq_schema::Writer& w,
                  const Parallel& parallel, const std::function<void(std::size_t, std::size_t)>& done) const;
};

// The records of one package before its files': its node, binaries,
// dependencies and directory.
void emit_package(jeq_schema::Writer& w, const jeq_vfs::Vfs& snapshot, const manifest::Package& package,
                  const std::string& name, const visit::CrateMap& crates);
// The directory and file facts of one parsed file, then its visitor's.
void emit_file(jeq_schema::Writer& w, const jeq_vfs::Vfs& snapshot, const jeq_schema::Id& package,
               const prepass::ParsedFile& f, const visit::CrateMap& crates, const prepass::PackageFacts& facts);
using DamagedLines = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
// What a parsed file tells of its own accounting: the lines its tree could
// not read and the modules it declares.
struct FileAccount {
  std::string_view path;
  DamagedLines damaged;
  Declared declared;
};
// Which Rust files of the snapshot were measured with parts skipped, and which
// were not measured at all: those that did not parse (failed), those that no
// package's source root lists, the modules declared in a file that the
// snapshot does not hold, and the manifests of other workspaces inside it.
void account_for_files(const jeq_vfs::Vfs& snapshot, const manifest::Metadata& metadata,
                       const std::vector<FileAccount>& parsed, const std::vector<LeftOut>& failed, Stats& stats);
// The header, then the sealed batches joined in order through w.
void join_into(jeq_schema::Writer& w, const jeq_vfs::Vfs& snapshot, std::vector<jeq_schema::Batch>& batches,
               const Parallel& parallel);

}  // namespace jeq_rust::extract
