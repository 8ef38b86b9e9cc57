/*
 * Parses a source text, walks it with a FileVisitor that writes into a local string, and splits
 * that string into lines. run takes a table of cases through visit and grep and compares the
 * result exactly, so order and repeats among the matching lines count. The package is always
 * `app`, which is where the `sym:app::` ids in expectations come from.
 */
#pragma once
// Runs the file visitor over one source text and hands back its fact lines.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "jeq_schema/writer.hpp"
#include "rust/prepass/package_facts.hpp"
#include "rust/prepass/parsed_file.hpp"
#include "rust/syntax/tree.hpp"
#include "rust/visit/file_visitor.hpp"

namespace jeq_rust::visit::testing {

// The defaults describe a non-test file with an empty module prefix; each factory changes one
// field.
struct Options {
  std::string module_prefix;
  bool test_file = false;
  CrateMap crates;
  std::string path = "src/lib.rs";

  static Options prefixed(std::string prefix) {
    Options o;
    o.module_prefix = std::move(prefix);
    return o;
  }
  static Options test_target() {
    Options o;
    o.test_file = true;
    return o;
  }
  static Options with_crates(CrateMap crates) {
    Options o;
    o.crates = std::move(crates);
    return o;
  }
};

// A fact stream's lines, without their line ends.
inline std::vector<std::string> split_lines(const std::string& out) {
  std::vector<std::string> lines;
  // A closing `\n` adds no empty line, but a blank line in the middle is kept: `a\n\nb` gives
  // three entries.
  for (std::size_t i = 0; i < out.size();) {
    auto j = out.find('\n', i);
    if (j == std::string::npos) j = out.size();
    lines.push_back(out.substr(i, j - i));
    i = j + 1;
  }
  return lines;
}

inline std::vector<std::string> visit(std::string_view source, const Options& opt = {}) {
  syntax::Parser parser;
  auto tree = parser.parse(source);
  EXPECT_TRUE(tree.has_value()) << (tree ? "" : tree.error());
  // EXPECT_TRUE records the failure and carries on, so this return must come before the
  // dereference below.
  if (!tree) return {};
  const prepass::ParsedFile parsed{opt.path, std::move(*tree), opt.module_prefix, opt.test_file};
  const prepass::PackageFacts facts;
  std::string out;
  jeq_schema::Writer writer(out);
  FileVisitor v(writer, jeq_schema::Id::package("app"), opt.path, opt.module_prefix, opt.test_file, opt.crates,
                facts);
  v.walk(parsed);
  // Whatever the walk pushes it must also pop; anything left over means an unbalanced enter and
  // leave.
  EXPECT_TRUE(v.scopes.empty() && v.types.empty() && v.modules.empty() && v.test_depth == 0 && v.frames.empty());
  return split_lines(out);
}

// The lines holding every one of the needles.
inline std::vector<std::string> grep(const std::vector<std::string>& lines, std::vector<std::string_view> needles) {
  std::vector<std::string> out;
  for (const auto& l : lines) {
    // With no needles this stays true and every line is kept.
    bool all = true;
    for (const auto n : needles) all = all && l.find(n) != std::string::npos;
    if (all) out.push_back(l);
  }
  return out;
}

// One file, and the lines of its facts that hold all the needles.
struct Case {
  std::string name;
  std::string source;
  std::vector<std::string_view> needles;
  std::vector<std::string> expected;
  Options options = Options();
};

inline void run(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(grep(visit(c.source, c.options), c.needles), c.expected);
  }
}

}  // namespace jeq_rust::visit::testing
