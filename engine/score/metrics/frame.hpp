#pragma once
// What the rule families share: the tables built once per measurement, the
// forgiving attribute tests and the two forms of value.
#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "jeq_score/metrics.hpp"

namespace jeq_score::metrics {

using Measures = std::map<std::string, Measure, std::less<>>;

// Views into the stream, which outlives every table.
struct Frame {
  const jeq_store::facts::Stream& stream;
  const config::Config& config;
  std::unordered_set<std::string_view> test_files;  // ids of file nodes marked as test code
  // (path, line count) of every measured file, largest first, ties in stream order.
  std::vector<std::pair<std::string_view, std::uint64_t>> measured_files;
  std::unordered_map<std::string_view, std::string_view> symbol_files;  // symbol id → file id
  std::uint64_t lines = 0;
  double scale = 0.05;

  Frame(const jeq_store::facts::Stream& stream, const config::Config& config);

  // Only a symbol a contains edge links directly to a test file lies in one.
  bool in_test_file(std::string_view symbol) const;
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
  for (const auto& edge : frame.stream.edges)
    if (edge.kind == kind && !(skip_test && is_test(edge.attrs))) f(edge);
}

// The rule families; each inserts its rules' measures.
void measure_security(const Frame& frame, Measures& out);
void measure_quality(const Frame& frame, Measures& out);
void measure_containment(const Frame& frame, Measures& out);
void measure_legibility(const Frame& frame, Measures& out);
void measure_modularity(const Frame& frame, Measures& out);

}  // namespace jeq_score::metrics
