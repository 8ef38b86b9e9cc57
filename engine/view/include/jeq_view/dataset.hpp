#pragma once
// The report page's document for one commit: the score report beside a digest
// of the fact graph (packages, files, declared types, notable functions,
// effect sites, totals). A pure function of its inputs; never fails. The
// indexes lend the stream's texts, so the stream must outlive them.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "jeq_schema/fact.hpp"
#include "jeq_store/facts.hpp"

namespace jeq_view {

struct DatasetMeta {
  std::optional<std::uint64_t> ms;
  std::optional<std::uint64_t> fetch;
  std::string repo;  // "org/repo"
  std::string branch;
  std::optional<std::string> remote;
  std::optional<std::string> commits_url;
};

// Node id → the last node of that id.
using NodeIndex = std::unordered_map<std::string_view, const jeq_schema::Node*>;
// Node id → the id of its container (the smallest, when several contain it).
using ParentIndex = std::unordered_map<std::string_view, std::string_view>;
// Type id → (position, argument type id) in stream order.
using TypeArguments = std::unordered_map<std::string_view, std::vector<std::pair<std::uint64_t, std::string_view>>>;
// Base name → the one package name every declarer agrees on, "~" when they
// disagree, nothing when none lies in a named package.
using OwnerTable = std::unordered_map<std::string_view, std::optional<std::string_view>>;

// How many containers up a lookup goes, the node itself counted: a contains
// cycle ends there.
inline constexpr int climb_limit = 64;

// The first id beginning with prefix met climbing from id through its
// containers, id itself included.
std::optional<std::string_view> climb(std::string_view id, const ParentIndex& parents, std::string_view prefix);

// A type's base name: "base", else "text", else the id without "type:".
std::string_view base_of(std::string_view id, const NodeIndex& nodes);

// A type as written: "text", else the id without "type:".
std::string_view written(std::string_view id, const NodeIndex& nodes);

// The JSON array of [base name, owner, depth] for the type and, depth first,
// for its type arguments down to depth 3, each type listed once.
std::string parts(std::string_view id, const TypeArguments& arguments, const NodeIndex& nodes,
                  const OwnerTable& owners);

// The document's JSON text; every object's keys in ascending byte order.
std::string dataset(const jeq_store::facts::Stream& stream, const nlohmann::json& report,
                    const nlohmann::json& history, const DatasetMeta& meta);

}  // namespace jeq_view
