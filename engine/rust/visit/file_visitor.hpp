#pragma once
// The per-file fact visitor: walks one parsed file depth first in source
// order and writes that file's facts (symbols, types, calls, ...) through the
// extraction's writer. One visitor lives for one file.
//
// The walk is the syntax layer's (rust/syntax/walk.hpp): enter() is where a
// node's own facts are written before its children are walked, leave() where
// the context pushed for it is popped. Nothing is written yet; the hooks are
// the place where the visitor's facts go.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "jeq_schema/fact.hpp"
#include "jeq_schema/writer.hpp"
#include "rust/prepass/package_facts.hpp"
#include "rust/prepass/parsed_file.hpp"
#include "rust/syntax/walk.hpp"

namespace jeq_rust::visit {

using CrateMap = std::unordered_map<std::string, jeq_schema::Id>;

// One record whose state the visitor's parts share; the fields are its contract.
struct FileVisitor : syntax::Visitor {
  FileVisitor(jeq_schema::Writer& out, jeq_schema::Id package, std::string path, std::string module_prefix,
              bool test_file, const CrateMap& crates, const prepass::PackageFacts& package_facts);

  // Lint silencing by a list of attributes on `from`, in the given scope
  // ("crate" for a file's inner attributes).
  void record_silencing(const jeq_schema::Id& from, const std::vector<syntax::Node>& attributes,
                        std::string_view scope);

  // Walks the whole file: its inner attributes and items.
  void walk(const prepass::ParsedFile& file);

  syntax::Step enter(const syntax::Node& node) override;
  void leave(const syntax::Node& node) override;

  bool in_test() const { return test_file || test_depth > 0; }

  jeq_schema::Id package;
  std::string path;                    // the snapshot path: the file of all evidence
  jeq_schema::Id file;
  std::string module_prefix;
  std::vector<std::string> modules;    // inline modules being walked, outermost first
  std::vector<jeq_schema::Id> scopes;  // enclosing fn, method, impl and trait symbols
  std::vector<std::string> types;      // impl self types and trait names being walked
  jeq_schema::Writer& out;
  const CrateMap& crates;
  prepass::AliasMap aliases;
  const prepass::PackageFacts& package_facts;
  std::size_t test_depth = 0;          // enclosing #[cfg(test)] modules
  bool test_file = false;
};

}  // namespace jeq_rust::visit
