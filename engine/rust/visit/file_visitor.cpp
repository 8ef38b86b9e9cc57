/*
 * Sets up the state for visiting one file and starts the depth-first walk that calls back into the
 * visitor.
 */
#include "rust/visit/file_visitor.hpp"

namespace jeq_rust::visit {

// `evidence_file` and `file` read the member `path`, already initialised by declaration order,
// because `path_` has been moved from.
FileVisitor::FileVisitor(jeq_schema::Writer& out_, jeq_schema::Id package_, std::string path_,
                         std::string module_prefix_, bool test_file_, const CrateMap& crates_,
                         const prepass::PackageFacts& package_facts_)
    : package(std::move(package_)),
      path(std::move(path_)),
      evidence_file(path),
      file(jeq_schema::Id::file(path)),
      module_prefix(std::move(module_prefix_)),
      out(out_),
      crates(crates_),
      aliases(package_facts_.aliases_for(path)),
      package_facts(package_facts_),
      test_file(test_file_) {}

void FileVisitor::walk(const prepass::ParsedFile& file) {
  // Borrowed, not copied: `file` must outlive every use of `macros`.
  macros = &file.macros;
  syntax::walk(file.tree.root(), *this);
}

}  // namespace jeq_rust::visit
