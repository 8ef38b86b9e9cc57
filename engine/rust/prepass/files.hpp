#pragma once
// Which source files a package owns, and parsing them once.
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "jeq_vfs/vfs.hpp"
#include "jeq_rust/parallel.hpp"
#include "rust/prepass/parsed_file.hpp"

namespace jeq_rust::prepass {

// A directory holding a target's root file; test for test, bench and example targets.
struct SourceRoot {
  std::string dir;
  bool test = false;
  friend bool operator==(const SourceRoot&, const SourceRoot&) = default;
};

struct ListedFile {
  std::string root;  // the source root that listed the file
  bool test = false;
  std::string path;
  friend bool operator==(const ListedFile&, const ListedFile&) = default;
};

// Every ".rs" path under each root in turn (ascending within a root), less
// those under a nested package directory; a file reached by two roots is
// listed once, with the first.
std::vector<ListedFile> files_of(const jeq_vfs::Vfs& snapshot, const std::vector<SourceRoot>& roots,
                                 const std::vector<std::string>& nested);

// One file's text parsed as preparation parses it: a text that is not UTF-8
// fails with "not UTF-8".
[[nodiscard]] std::expected<syntax::Tree, std::string> parse_text(syntax::Parser& parser, std::string_view text,
                                                                 bool lend = false);

struct Parsed {
  std::vector<ParsedFile> files;
  std::vector<std::string> failures;  // "{path}: {message}"
  std::vector<extract::LeftOut> left_out;  // the same files, path and message apart
};

// Reads and parses each listed file once, calling on_file just before each
// parse. A listed path the snapshot cannot read is skipped silently.
Parsed parse_package_watched(const jeq_vfs::Vfs& snapshot, const std::vector<SourceRoot>& roots,
                             const std::vector<std::string>& nested, const std::function<void()>& on_file);

struct PackageSources {
  std::vector<SourceRoot> roots;
  std::vector<std::string> nested;  // package directories below this one
};

// parse_package_watched for each package, with the parsing of all their files
// spread by parallel: the same results in the same order as one call per
// package in turn. on_file is called by the worker about to parse the file.
// With lend, the trees read the snapshot's texts, which must outlive them,
// rather than copies.
std::vector<Parsed> parse_packages_watched(const jeq_vfs::Vfs& snapshot, const std::vector<PackageSources>& packages,
                                           const std::function<void()>& on_file, const extract::Parallel& parallel,
                                           bool lend = false);

}  // namespace jeq_rust::prepass
