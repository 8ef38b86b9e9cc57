#pragma once
// Preparation: the metadata, the source files of every package, each
// read and parsed once.
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "jeq_vfs/vfs.hpp"
#include "jeq_rust/error.hpp"
#include "jeq_rust/manifest.hpp"
#include "jeq_rust/parallel.hpp"
#include "rust/extract/prepared.hpp"
#include "rust/prepass/files.hpp"

namespace jeq_rust::extract {

// Per named package of the metadata, in its order: where its sources lie, its
// name (lent from the metadata) and its targets' root files; and the crate map.
struct Plan {
  std::vector<prepass::PackageSources> sources;
  std::vector<const std::string*> names;
  std::vector<std::vector<std::string>> crate_roots;
  visit::CrateMap crates;
};
Plan plan_packages(const manifest::Metadata& metadata);

// Reads the manifests, then prepares without reporting progress; the trees
// read the snapshot's texts, so the snapshot must outlive the result.
[[nodiscard]] std::expected<Prepared, ExtractError> prepare(const jeq_vfs::Vfs& snapshot, const Parallel& parallel = serial());

// on_total gets the number of files to parse before the first is parsed;
// on_file is called just before each file is parsed, by the worker parsing
// it. Files are parsed as parallel spreads them; the result does not depend
// on it. Never fails. With lend, the trees read the snapshot's texts, which
// must then outlive the result.
Prepared prepare_reporting(const jeq_vfs::Vfs& snapshot, manifest::Metadata metadata,
                           const std::function<void(std::uint32_t)>& on_total, const std::function<void()>& on_file,
                           const Parallel& parallel = serial(), bool lend = false);

// The directories of a package's target root files (build scripts give none),
// each once with the test flag of its first target; "{dir}/src" when none.
std::vector<prepass::SourceRoot> source_roots(const manifest::Package& package, std::string_view dir);

}  // namespace jeq_rust::extract
