/*
 * Maps the enumerators of the closed vocabularies to their wire names and back. Each enumeration
 * has one table indexed by enumerator value: wire_name reads an entry directly and the parse
 * functions search the same table, so both directions share one spelling.
 */
#include "jeq_schema/kinds.hpp"

#include <array>
#include <cstddef>

namespace jeq_schema {
namespace {

// Order follows the declaration of NodeKind: EnvVar has value 7, so "env_var" must stand at index
// 7.
constexpr std::array<std::string_view, 11> node_names{
    "system", "binary", "package", "directory", "file", "symbol",
    "process", "env_var", "capability", "external", "type",
};

// Too few names would still compile, leaving empty entries at the end.
constexpr std::array<std::string_view, 21> edge_names{
    "contains", "depends_on", "imports", "calls", "defines", "has_field", "param",
    "returns", "type_arg", "silences", "discards", "default_arm", "interpolates", "spawn_arg",
    "spawns", "reads_env", "crosses", "effect_fs", "effect_net", "effect_exec", "unsafe_at",
};

constexpr std::array<std::string_view, 2> confidence_names{"proven", "inferred"};
constexpr std::array<std::string_view, 2> source_names{"static", "runtime"};

// The index of the match is the enumerator's value, which holds while enumerators count up from 0
// without gaps.
template <class Kind, std::size_t N>
std::optional<Kind> parse(const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == name) return static_cast<Kind>(i);
  return std::nullopt;
}

}  // namespace

// The index is unchecked, so the value must be a declared enumerator.
std::string_view wire_name(NodeKind kind) { return node_names[static_cast<std::size_t>(kind)]; }
std::string_view wire_name(EdgeKind kind) { return edge_names[static_cast<std::size_t>(kind)]; }
std::string_view wire_name(Confidence confidence) {
  return confidence_names[static_cast<std::size_t>(confidence)];
}
std::string_view wire_name(Source source) { return source_names[static_cast<std::size_t>(source)]; }

std::optional<NodeKind> parse_node_kind(std::string_view name) { return parse<NodeKind>(node_names, name); }
std::optional<EdgeKind> parse_edge_kind(std::string_view name) { return parse<EdgeKind>(edge_names, name); }
std::optional<Confidence> parse_confidence(std::string_view name) {
  return parse<Confidence>(confidence_names, name);
}
std::optional<Source> parse_source(std::string_view name) { return parse<Source>(source_names, name); }

}  // namespace jeq_schema
