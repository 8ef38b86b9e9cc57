#pragma once
// Lint silencing attributes: `#[allow(...)]` and `#[expect(...)]`.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rust/syntax/node.hpp"

namespace jeq_rust::visit {

struct Silencing {
  std::string_view form;           // "allow" or "expect"
  std::vector<std::string> lints;  // paths joined with "::", in order
  bool documented = false;         // a `reason`, or a `//` comment beside or above it
};

// The lints an attribute silences, read from the left until the first item
// that is not a bare path followed by a comma or the end (`reason = "…"`,
// `foo(bar)`, a literal); nothing for any attribute but a plain `allow` or
// `expect` (`deny`, `cfg_attr(…, allow(…))` and `::allow` silence nothing).
std::optional<Silencing> silencing_of(const syntax::Node& attribute_item);

// "broad" for the lint groups that silence everything, else "named".
std::string_view breadth_of(std::string_view lint);

}  // namespace jeq_rust::visit
