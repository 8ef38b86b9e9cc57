/*
 * Decides whether an attribute marks test code, by looking for `test` among the leading bare paths
 * of a `cfg`.
 */
#include "rust/visit/test_attr.hpp"

#include <algorithm>

#include "rust/syntax/attrs.hpp"

namespace jeq_rust::visit {

bool is_cfg_test_attr(const syntax::Node& attribute_item) {
  if (!syntax::attribute_path(attribute_item).is("cfg")) return false;
  const auto paths = syntax::nested_paths(attribute_item);
  return paths && std::ranges::any_of(*paths, [](const syntax::Path& p) { return p.is("test"); });
}

}  // namespace jeq_rust::visit
