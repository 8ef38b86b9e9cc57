// exit-in-library: a library crate that ends the process.
#include <array>

#include "frame.hpp"

namespace jeq_score::metrics {

namespace {

// texts[0] the packages with a binary target; found[0] the exits, texts[1]
// their packages.
void read_exits(const Frame& frame, std::size_t block, Share& out) {
  each_edge_in(frame, block, jeq_schema::EdgeKind::Contains, false, [&](const jeq_schema::Edge& edge) {
    if (edge.from.text().starts_with("pkg:") && edge.to.text().starts_with("bin:"))
      out.texts[0].push_back(edge.from.text().substr(4));
  });
  each_edge_in(frame, block, jeq_schema::EdgeKind::EffectExec, true, [&](const jeq_schema::Edge& edge) {
    if (const auto package = package_of(edge.from.text())) {
      out.found[0].push_back(found(std::string_view("library ends the process"), edge));
      out.texts[1].push_back(*package);
    }
  });
}

void join_exits(const Frame& frame, Shares shares, Measures& out) {
  // A package with a binary target decides its own exit, even when it is a library too.
  const auto binary_packages = texts_in(shares, 0);
  out.insert_or_assign("exit-in-library", density(frame, joined(frame, shares, 0, 1, [&](std::string_view package) {
                         return !binary_packages.contains(package);
                       })));
}

}  // namespace

std::span<const Part> containment_parts() {
  static constexpr std::array<Part, 1> parts{Part{read_exits, join_exits}};
  return parts;
}

}  // namespace jeq_score::metrics
