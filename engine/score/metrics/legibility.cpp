// The legibility shares: parameters that are bare strings, and spawn and
// environment targets the extractor could not resolve.
#include <array>

#include <fmt/format.h>

#include "frame.hpp"

namespace jeq_score::metrics {
namespace {

using jeq_schema::Edge;
using jeq_schema::EdgeKind;

void bare_string_params(const Frame& frame, Measures& out) {
  static constexpr std::array<std::string_view, 3> bare{"type:&String", "type:String", "type:&str"};
  std::size_t params = 0, strings = 0;
  // A function's parameters come one after another: its lookup serves them all.
  std::string_view last;
  bool last_in_test = false;
  each_edge(frame, EdgeKind::Param, false, [&](const Edge& edge) {
    if (edge.from.text() != last || last.empty()) {
      last = edge.from.text();
      last_in_test = frame.in_test_file(last);
    }
    if (last_in_test) return;
    ++params;
    if (is_one_of(edge.to.text(), bare)) ++strings;
  });
  out.insert_or_assign("bare-string-params",
                       Measure{{}, share(static_cast<double>(strings), static_cast<double>(params))});
}

void unproven_spawn_targets(const Frame& frame, Measures& out) {
  std::size_t targets = 0;
  std::vector<Finding> found;
  each_edge(frame, EdgeKind::Spawns, EdgeKind::ReadsEnv, true, [&](const Edge& edge) {
    ++targets;
    // Without a text "via" nothing says the target is unproven; it still counts.
    // A constant's value was read from a literal: as proven as one.
    const auto via = attr(edge, "via");
    if (!via.empty() && via != "literal" && via != "const") found.push_back(finding(fmt::format("target unproven ({})", via), edge));
  });
  const double value = share(static_cast<double>(found.size()), static_cast<double>(targets));
  out.insert_or_assign("unproven-spawn-targets", Measure{std::move(found), value});
}

}  // namespace

std::span<const Part> legibility_parts() {
  static constexpr std::array<Part, 2> parts{bare_string_params, unproven_spawn_targets};
  return parts;
}

}  // namespace jeq_score::metrics
