#pragma once
// One parsed source file of a package, as preparation hands it on.
#include <string>

#include "jeq_rust/stats.hpp"
#include "rust/syntax/macro_body.hpp"
#include "rust/syntax/tree.hpp"

namespace jeq_rust::prepass {

struct ParsedFile {
  std::string path;           // the snapshot path
  syntax::Tree tree;          // the whole file; damaged() when parts of it are skipped
  std::string module_prefix;  // module path below its source root, "" for a crate root
  bool test = false;          // listed by the root of a test, bench or example target
  // Its macro bodies read as items: the pre-pass's walk reads them, the visitor's finds them read.
  mutable syntax::MacroPieces macros = {};
};

}  // namespace jeq_rust::prepass
