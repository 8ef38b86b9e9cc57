#pragma once
#include "rust/syntax/node.hpp"

namespace jeq_rust::visit {

// `#[cfg(test)]`: the path is exactly `cfg` and `test` is among the bare
// paths read from the left of its arguments. `cfg(not(test))`,
// `cfg(all(test, unix))` and `cfg_attr(test, ...)` are not test markers.
bool is_cfg_test_attr(const syntax::Node& attribute_item);

}  // namespace jeq_rust::visit
