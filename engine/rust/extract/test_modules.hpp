#pragma once
// Files that are test code because the module they hold is declared under
// `#[cfg(test)]` in another file (`#[cfg(test)] mod tests;`).
#include <string>
#include <string_view>
#include <vector>

#include "rust/prepass/parsed_file.hpp"

namespace jeq_rust::extract {

// Sets the test flag of every file of one package that holds a module
// declared without a body under `#[cfg(test)]` (on the declaration or on an
// inline module around it), and of every file below that module's directory.
// crate_roots: the package's target root files, whose `mod x;` names a file
// beside them rather than below them.
void mark_test_modules(std::vector<prepass::ParsedFile>& files, const std::vector<std::string>& crate_roots);

// The two halves of it: the module directories one file declares as test
// modules, and whether a path lies in one of them.
std::vector<std::string> declared_test_modules(const prepass::ParsedFile& f, const std::vector<std::string>& crate_roots);
bool in_test_module(std::string_view path, const std::vector<std::string>& modules);

}  // namespace jeq_rust::extract
