#pragma once
// The closed vocabularies of the fact stream and their wire names.
#include <cstdint>
#include <optional>
#include <string_view>

namespace jeq_schema {

enum class NodeKind : std::uint8_t {
  System,
  Binary,
  Package,
  Directory,
  File,
  Symbol,
  Process,
  EnvVar,
  Capability,
  External,
  Type,
};

enum class EdgeKind : std::uint8_t {
  Contains,
  DependsOn,
  Imports,
  Calls,
  Defines,
  HasField,
  Param,
  Returns,
  TypeArg,
  Silences,
  Discards,
  DefaultArm,
  Interpolates,
  SpawnArg,
  Spawns,
  ReadsEnv,
  Crosses,
  EffectFs,
  EffectNet,
  EffectExec,
  UnsafeAt,
};

enum class Confidence : std::uint8_t { Proven, Inferred };

// Where a piece of evidence was seen.
enum class Source : std::uint8_t { Static, Runtime };

std::string_view wire_name(NodeKind kind);
std::string_view wire_name(EdgeKind kind);
std::string_view wire_name(Confidence confidence);
std::string_view wire_name(Source source);

// Exact, case-sensitive match of a wire name.
std::optional<NodeKind> parse_node_kind(std::string_view name);
std::optional<EdgeKind> parse_edge_kind(std::string_view name);
std::optional<Confidence> parse_confidence(std::string_view name);
std::optional<Source> parse_source(std::string_view name);

}  // namespace jeq_schema
