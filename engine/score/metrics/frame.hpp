#pragma once
// What the rule families share: the tables built once per measurement, the
// forgiving attribute tests and the two forms of value.
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "jeq_score/metrics.hpp"

namespace jeq_score::metrics {

using Measures = std::map<std::string, Measure, std::less<>>;

using Spread = Metrics::Spread;

// Calls each(i) for every i below count through spread, or in order without one.
void spread_over(const Spread& spread, std::size_t count, const std::function<void(std::size_t)>& each);

// Views into the stream, which outlives every table.
struct Frame {
  const jeq_store::facts::Stream& stream;
  const config::Config& config;
  // Per block of the stream's edges, the positions of its edges grouped by
  // kind, each kind in stream order, so that a rule reads only its own kinds:
  // four bytes an edge, in one exact run per block.
  struct ByKind {
    static constexpr std::size_t kinds = std::size_t(jeq_schema::EdgeKind::UnsafeAt) + 1;
    const std::vector<jeq_schema::Edge>* edges = nullptr;
    std::vector<std::uint32_t> order;
    std::array<std::uint32_t, kinds + 1> starts{};

    std::span<const std::uint32_t> of(jeq_schema::EdgeKind kind) const {
      const auto k = std::size_t(kind);
      return std::span(order).subspan(starts[k], starts[k + 1] - starts[k]);
    }
    const jeq_schema::Edge& at(std::uint32_t position) const { return (*edges)[position]; }
  };
  std::vector<ByKind> blocks;
  std::unordered_set<std::string_view> test_files;  // ids of file nodes marked as test code
  // (path, line count) of every measured file, largest first, ties in stream order.
  std::vector<std::pair<std::string_view, std::uint64_t>> measured_files;
  // Ids of the symbols in_test_file holds for, in parts by the id's hash.
  std::vector<std::unordered_set<std::string_view>> test_symbols;
  std::uint64_t lines = 0;
  double scale = 0.05;

  Frame(const jeq_store::facts::Stream& stream, const config::Config& config, const Spread& spread = {});

  // Only a symbol a contains edge links directly to a test file lies in one.
  bool in_test_file(std::string_view symbol) const;

 private:
  void files();  // test_files, measured_files, lines and scale
};

// Attribute "role" is the text "test".
bool is_test(const jeq_schema::Attrs& attrs);
// Present and exactly that JSON boolean.
bool is_bool(const jeq_schema::Attrs& attrs, std::string_view name, bool value);
// A non-negative integer attribute, else 0.
std::uint64_t count_attr(const jeq_schema::Attrs& attrs, std::string_view name);
bool has_attr(const jeq_schema::Attrs& attrs, std::string_view name);

bool contains_any(std::string_view text, std::span<const std::string_view> needles);
bool starts_with_any(std::string_view text, std::span<const std::string_view> prefixes);
bool is_one_of(std::string_view text, std::span<const std::string_view> options);

// `text` with every leading `prefix` removed.
std::string_view strip_all(std::string_view text, std::string_view prefix);

// A per-10k measure: the findings divided by the frame's scale.
Measure density(const Frame& frame, std::vector<Finding> findings);
// numerator / denominator, 0 when the denominator is 0.
double share(double numerator, double denominator);

// One edge kind, in stream order, optionally without the edges marked as test code.
template <class F>
void each_edge(const Frame& frame, jeq_schema::EdgeKind kind, bool skip_test, F&& f) {
  for (const auto& block : frame.blocks)
    for (const std::uint32_t at : block.of(kind))
      if (const auto& edge = block.at(at); !(skip_test && is_test(edge.attrs))) f(edge);
}

// Edges of either kind, in stream order.
template <class F>
void each_edge(const Frame& frame, jeq_schema::EdgeKind a, jeq_schema::EdgeKind b, bool skip_test, F&& f) {
  for (const auto& block : frame.blocks) {
    const auto as = block.of(a), bs = block.of(b);
    for (std::size_t i = 0, j = 0; i < as.size() || j < bs.size();) {
      const auto& edge = block.at(j == bs.size() || (i < as.size() && as[i] < bs[j]) ? as[i++] : bs[j++]);
      if (!(skip_test && is_test(edge.attrs))) f(edge);
    }
  }
}

// A part of the measurement that depends on the frame alone: one rule, or a
// few that share a table. Each inserts its rules' measures.
using Part = void (*)(const Frame& frame, Measures& out);

// The rule families' parts.
std::span<const Part> security_parts();
std::span<const Part> quality_parts();
std::span<const Part> containment_parts();
std::span<const Part> legibility_parts();
std::span<const Part> modularity_parts();

}  // namespace jeq_score::metrics
