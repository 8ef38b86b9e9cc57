#pragma once
// The leaf paths of a `use` tree: `use a::{b, c::d as e, f::*};` has the
// leaves a::b, a::c::d (a rename keeps the name before `as`) and a::f::*.
#include <string>
#include <vector>

#include "rust/syntax/node.hpp"

namespace jeq_rust::visit {

// Appends every leaf path of `tree` (the argument of a use_declaration),
// each after `prefix`; `prefix` is the same on return. A leading "::" is not
// a segment; an empty group `a::{}` has no leaf.
void use_leaves(const syntax::Node& tree, std::vector<std::string>& prefix,
                std::vector<std::vector<std::string>>& leaves);

}  // namespace jeq_rust::visit
