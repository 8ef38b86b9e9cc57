#pragma once
// Facts that cross file boundaries, gathered over every parsed file before any
// file's facts are written, and lent read-only to each file visitor.
//
// Functions are known by their bare identifier, calls by the last segment of
// the called path; one PackageFacts covers all packages of the snapshot.
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "jeq_rust/parallel.hpp"
#include "rust/prepass/parsed_file.hpp"

namespace jeq_rust::prepass {

struct Shared;

using AliasMap = std::unordered_map<std::string, std::string>;

// Strings looked up by a view, without a copy.
struct ViewHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using NameSet = std::unordered_set<std::string, ViewHash, std::equal_to<>>;

struct PackageFacts {
  std::unordered_map<std::string, AliasMap> aliases;  // file path -> (name -> path text)
  std::unordered_map<std::string, std::string> constants;
  std::unordered_map<std::string, std::string> literal_fns;
  std::unordered_map<std::string, std::vector<std::string>> calls;
  std::unordered_map<std::string, std::vector<std::string>> reads_env;
  std::set<std::string> truncated;  // reads_env lists that propagation had to cut short
  // Looked up by every call the visitors meet, by a view of the called name.
  NameSet defined;
  // Names of the structs, enums, unions and type aliases the snapshot defines.
  std::unordered_set<std::string> types;
  // Type aliases the snapshot defines as a Result whose error is String.
  std::unordered_set<std::string> string_error_aliases;
  // file path -> (name -> path) of its plain `use` leaves: `use clap::Command;`
  // gives "Command" -> "clap::Command". A glob of a process module
  // (`use std::process::*;`) stands under the key "*".
  std::unordered_map<std::string, AliasMap> imports;

  // The facts of these files, walked in order; a later file's constant,
  // literal function or alias map of the same name or path replaces an earlier
  // one. parallel spreads the walks; the facts do not depend on it.
  static PackageFacts gather(const std::vector<const ParsedFile*>& files,
                             const extract::Parallel& parallel = extract::serial());
  // One file's share of gather, and the shares joined in file order: what
  // gather over those files gives.
  static PackageFacts part_of(const ParsedFile& file);
  static PackageFacts joined(const std::vector<const PackageFacts*>& parts);

  // A file visitor looks these facts up only by names its own file's text
  // holds, and the alias and import maps only by its own path: a rescan
  // relies on it to tell which files a change of the facts can touch.
  // The names whose entries differ between two resolved facts, in any map
  // or set the visitors read; they stay lent from the facts.
  static std::vector<std::string_view> changed_names(const PackageFacts& before, const PackageFacts& after);
  // Whether the file's alias and import maps are the same in both.
  static bool same_for_file(const PackageFacts& before, const PackageFacts& after, const std::string& path);
  // Carries environment reads from called functions to their callers.
  void resolve();
  // Everything but the alias maps, which stay with the files they came from.
  [[nodiscard]] Shared into_shared() &&;
  // Takes a merged summary in place of this instance's own cross-file facts;
  // the alias maps are kept.
  void adopt(Shared shared);
  // A copy of the file's alias map; empty when none was recorded.
  AliasMap aliases_for(std::string_view path) const;

  friend bool operator==(const PackageFacts&, const PackageFacts&) = default;
};

}  // namespace jeq_rust::prepass
