#include "rust/visit/file_visitor.hpp"

namespace jeq_rust::visit {

FileVisitor::FileVisitor(jeq_schema::Writer& out, jeq_schema::Id package, std::string path, std::string module_prefix,
                         bool test_file, const CrateMap& crates, const prepass::PackageFacts& package_facts)
    : package_(std::move(package)),
      path_(std::move(path)),
      file_(jeq_schema::Id::file(path_)),
      module_prefix_(std::move(module_prefix)),
      out_(out),
      crates_(crates),
      aliases_(package_facts.aliases_for(path_)),
      package_facts_(package_facts),
      test_file_(test_file) {}

void FileVisitor::record_silencing(const jeq_schema::Id&, const std::vector<syntax::Node>&, std::string_view) {}

void FileVisitor::walk(const prepass::ParsedFile& file) { syntax::walk(file.tree.root(), *this); }

syntax::Step FileVisitor::enter(const syntax::Node&) { return syntax::Step::into; }

void FileVisitor::leave(const syntax::Node&) {}

}  // namespace jeq_rust::visit
