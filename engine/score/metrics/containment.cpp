// exit-in-library: a library crate that ends the process.
#include <array>

#include "frame.hpp"

namespace jeq_score::metrics {

namespace {

void exit_in_library(const Frame& frame, Measures& out) {
  // A package with a binary target decides its own exit, even when it is a library too.
  std::unordered_set<std::string_view> binary_packages;
  each_edge(frame, jeq_schema::EdgeKind::Contains, false, [&](const jeq_schema::Edge& edge) {
    if (edge.from.text().starts_with("pkg:") && edge.to.text().starts_with("bin:"))
      binary_packages.insert(edge.from.text().substr(4));
  });

  std::vector<Finding> found;
  each_edge(frame, jeq_schema::EdgeKind::EffectExec, true, [&](const jeq_schema::Edge& edge) {
    const auto package = package_of(edge.from.text());
    if (package && !binary_packages.contains(*package))
      found.push_back(finding(std::string_view("library ends the process"), edge));
  });
  out.insert_or_assign("exit-in-library", density(frame, std::move(found)));
}

}  // namespace

std::span<const Part> containment_parts() {
  static constexpr std::array<Part, 1> parts{exit_in_library};
  return parts;
}

}  // namespace jeq_score::metrics
