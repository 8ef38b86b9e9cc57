#pragma once
// The prepared snapshot: what preparation found and parsed, read by the
// pre-pass and by emission. Owns every syntax tree until it is dropped.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "jeq_schema/fact.hpp"
#include "jeq_vfs/vfs.hpp"
#include "jeq_rust/error.hpp"
#include "jeq_rust/stats.hpp"
#include "rust/prepass/package_facts.hpp"
#include "rust/prepass/parsed_file.hpp"
#include "rust/visit/file_visitor.hpp"

namespace jeq_rust::extract {

struct Prepared {
  // One entry per named package of the metadata, in metadata order, so that
  // entry k belongs to the k-th named package even when two share a name.
  std::vector<std::pair<jeq_schema::Id, std::vector<prepass::ParsedFile>>> packages;
  std::vector<std::string> failures;
  std::vector<LeftOut> left_out;  // the failures, path and message apart
  nlohmann::json metadata;
  visit::CrateMap crates;  // name with '-' as '_' -> package id; the later package wins

  // The pre-pass facts of every parsed file, packages and files in order.
  prepass::PackageFacts gathered() const;

  // Emission: the header, then per package its node, binaries, dependencies
  // and directory, then per parsed file its directory, its file node and the
  // file visitor's facts. Appends to out.
  Stats emit(const jeq_vfs::Vfs& snapshot, const prepass::PackageFacts& facts, std::string& out) const;
};

}  // namespace jeq_rust::extract
