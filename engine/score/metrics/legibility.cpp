// The legibility shares: parameters that are bare strings, and spawn and
// environment targets the extractor could not resolve.
#include <array>

#include <fmt/format.h>

#include "frame.hpp"

namespace jeq_score::metrics {
namespace {

using jeq_schema::Edge;
using jeq_schema::EdgeKind;

// Per run of one function's parameters: texts[0] the function, counts its
// parameters and bare strings, two a run.
void read_params(const Frame& frame, std::size_t block, Share& out) {
  static constexpr std::array<std::string_view, 3> bare{"type:&String", "type:String", "type:&str"};
  each_edge_in(frame, block, EdgeKind::Param, false, [&](const Edge& edge) {
    if (out.texts[0].empty() || edge.from.text() != out.texts[0].back()) {
      out.texts[0].push_back(edge.from.text());
      out.counts.insert(out.counts.end(), {0, 0});
    }
    ++out.counts[out.counts.size() - 2];
    if (is_one_of(edge.to.text(), bare)) ++out.counts.back();
  });
}

// A function's parameters come one after another: its lookup serves them all.
void join_params(const Frame& frame, Shares shares, Measures& out) {
  std::uint64_t params = 0, strings = 0;
  for (const Share& share : shares)
    for (std::size_t i = 0; i < share.texts[0].size(); ++i)
      if (!frame.in_test_file(share.texts[0][i])) {
        params += share.counts[2 * i];
        strings += share.counts[2 * i + 1];
      }
  out.insert_or_assign("bare-string-params",
                       Measure{{}, share(static_cast<double>(strings), static_cast<double>(params))});
}

// counts[0] the targets.
void read_spawn_targets(const Frame& frame, std::size_t block, Share& out) {
  out.counts.assign(1, 0);
  each_edge_in(frame, block, EdgeKind::Spawns, EdgeKind::ReadsEnv, true, [&](const Edge& edge) {
    ++out.counts[0];
    // Without a text "via" nothing says the target is unproven; it still counts.
    // A constant's value was read from a literal: as proven as one.
    const auto via = attr(edge, "via");
    if (!via.empty() && via != "literal" && via != "const")
      out.found[0].push_back(found(fmt::format("target unproven ({})", via), edge));
  });
}

void join_spawn_targets(const Frame& frame, Shares shares, Measures& out) {
  std::uint64_t targets = 0;
  for (const Share& share : shares) targets += share.counts[0];
  auto found = joined(frame, shares, 0);
  const double value = share(static_cast<double>(found.total), static_cast<double>(targets));
  out.insert_or_assign("unproven-spawn-targets", held(std::move(found), value));
}

}  // namespace

std::span<const Part> legibility_parts() {
  static constexpr std::array<Part, 2> parts{Part{read_params, join_params},
                                             Part{read_spawn_targets, join_spawn_targets}};
  return parts;
}

}  // namespace jeq_score::metrics
