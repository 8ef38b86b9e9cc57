#include "jeq_view/dataset.hpp"

#include <algorithm>
#include <array>
#include <tuple>

#include "jeq_score/report.hpp"

namespace jeq_view {
namespace {

using jeq_schema::Edge;
using jeq_schema::EdgeKind;
using jeq_schema::Node;
using jeq_schema::NodeKind;
using json = nlohmann::json;
using Counts = std::map<std::string_view, std::uint64_t>;

constexpr std::array effect_kinds = {EdgeKind::Spawns,    EdgeKind::ReadsEnv,   EdgeKind::EffectFs,
                                     EdgeKind::EffectNet, EdgeKind::EffectExec, EdgeKind::UnsafeAt};

bool is_effect(EdgeKind kind) { return std::ranges::find(effect_kinds, kind) != effect_kinds.end(); }

const std::string* text_attr(const jeq_schema::Attrs& attrs, std::string_view name) {
  const auto it = attrs.find(name);
  return it != attrs.end() && it->second.is_string() ? &it->second.get_ref<const std::string&>() : nullptr;
}

std::uint64_t int_attr(const jeq_schema::Attrs& attrs, std::string_view name) {
  const auto it = attrs.find(name);
  if (it == attrs.end()) return 0;
  if (it->second.is_number_unsigned()) return it->second.get<std::uint64_t>();
  if (it->second.is_number_integer() && it->second.get<std::int64_t>() >= 0) return it->second.get<std::uint64_t>();
  return 0;
}

const Node* find(const NodeIndex& nodes, std::string_view id) {
  const auto it = nodes.find(id);
  return it == nodes.end() ? nullptr : it->second;
}

std::optional<std::string_view> node_text(const NodeIndex& nodes, std::optional<std::string_view> id,
                                          std::string_view name) {
  if (!id) return std::nullopt;
  const Node* node = find(nodes, *id);
  if (!node) return std::nullopt;
  const std::string* value = text_attr(node->attrs, name);
  return value ? std::optional<std::string_view>(*value) : std::nullopt;
}

std::optional<std::string_view> name_of(const NodeIndex& nodes, std::optional<std::string_view> id) {
  return node_text(nodes, id, "name");
}

std::string_view prefix_cut(std::string_view id) {
  const auto colon = id.find(':');
  return colon == std::string_view::npos ? id : id.substr(colon + 1);
}

std::string_view without_type_prefix(std::string_view id) {
  return id.starts_with("type:") ? id.substr(5) : id;
}

json text_or_null(std::optional<std::string_view> text) { return text ? json(std::string(*text)) : json(nullptr); }

std::string_view own_text(const Node& node, std::string_view name) {
  const std::string* value = text_attr(node.attrs, name);
  return value ? std::string_view(*value) : std::string_view(node.id.text);
}

json counts_json(const std::map<std::string_view, Counts>& table, std::string_view id) {
  json out = json::object();
  if (const auto it = table.find(id); it != table.end())
    for (const auto& [kind, n] : it->second) out[std::string(kind)] = n;
  return out;
}

struct Param {
  std::uint64_t position;
  std::string_view name;
  std::string_view type;
};

struct Indexes {
  NodeIndex nodes;
  ParentIndex parents;
  std::map<std::string_view, std::vector<const Node*>> package_files;
  Counts file_symbols;
  std::map<std::string_view, Counts> package_effects;
  std::map<std::string_view, Counts> file_effects;
  std::map<std::string_view, std::set<std::string_view>> source_effects;
  json effect_rows = json::array();
  std::map<std::string_view, std::vector<std::string_view>> dependencies;
  std::map<std::string_view, std::vector<std::string_view>> binaries;
  std::map<std::string_view, std::set<std::string_view>> definers;
  OwnerTable owners;
  TypeArguments arguments;
  Counts uses;
  std::map<std::string_view, std::vector<std::pair<std::string_view, std::string_view>>> fields;
  std::map<std::string_view, std::vector<Param>> parameters;
  std::map<std::string_view, std::string_view> returns;
};

void index_nodes(const jeq_store::facts::Stream& stream, Indexes& ix) {
  for (const Node& node : stream.nodes) ix.nodes.insert_or_assign(node.id.text, &node);
  for (const Edge& edge : stream.edges) {
    if (edge.kind != EdgeKind::Contains) continue;
    const auto [it, fresh] = ix.parents.try_emplace(edge.to.text, edge.from.text);
    if (!fresh && std::string_view(edge.from.text) < it->second) it->second = edge.from.text;
  }
  for (const Node& node : stream.nodes) {
    if (node.kind == NodeKind::File) {
      if (const auto pkg = climb(node.id.text, ix.parents, "pkg:")) ix.package_files[*pkg].push_back(&node);
    } else if (node.kind == NodeKind::Symbol) {
      if (const auto file = climb(node.id.text, ix.parents, "file:")) ++ix.file_symbols[*file];
    }
  }
}

void index_effect(const Edge& edge, Indexes& ix) {
  const std::string_view kind = jeq_schema::wire_name(edge.kind);
  const auto pkg = climb(edge.from.text, ix.parents, "pkg:");
  if (pkg) ++ix.package_effects[*pkg][kind];
  if (const auto file = climb(edge.from.text, ix.parents, "file:")) ++ix.file_effects[*file][kind];
  ix.source_effects[edge.from.text].insert(kind);
  if (edge.ev.empty()) return;

  json row = json::object();
  row["k"] = std::string(kind);
  row["pkg"] = text_or_null(name_of(ix.nodes, pkg));
  row["sym"] = std::string(name_of(ix.nodes, edge.from.text).value_or(edge.from.text));
  row["to"] = std::string(name_of(ix.nodes, edge.to.text).value_or(prefix_cut(edge.to.text)));
  row["file"] = edge.ev.front().file;
  row["line"] = edge.ev.front().line.first;
  constexpr std::array<std::pair<std::string_view, std::string_view>, 4> copied = {
      {{"via", "via"}, {"source_fn", "src"}, {"env_var", "env"}, {"form", "form"}}};
  for (const auto& [attr, key] : copied)
    if (const auto it = edge.attrs.find(attr); it != edge.attrs.end()) row[std::string(key)] = it->second;
  ix.effect_rows.push_back(std::move(row));
}

void index_edges(const jeq_store::facts::Stream& stream, Indexes& ix) {
  for (const Edge& edge : stream.edges) {
    if (is_effect(edge.kind)) index_effect(edge, ix);
    switch (edge.kind) {
      case EdgeKind::DependsOn: ix.dependencies[edge.from.text].push_back(edge.to.text); break;
      case EdgeKind::Contains:
        if (const Node* to = find(ix.nodes, edge.to.text); to && to->kind == NodeKind::Binary)
          if (const std::string* name = text_attr(to->attrs, "name")) ix.binaries[edge.from.text].push_back(*name);
        break;
      case EdgeKind::Defines: ix.definers[edge.to.text].insert(edge.from.text); break;
      case EdgeKind::TypeArg:
        ix.arguments[edge.from.text].emplace_back(int_attr(edge.attrs, "position"), edge.to.text);
        break;
      case EdgeKind::HasField: {
        const std::string* name = text_attr(edge.attrs, "name");
        ix.fields[edge.from.text].emplace_back(name ? std::string_view(*name) : "", written(edge.to.text, ix.nodes));
        break;
      }
      case EdgeKind::Param: {
        const std::string* name = text_attr(edge.attrs, "name");
        ix.parameters[edge.from.text].push_back(
            Param{int_attr(edge.attrs, "position"), name ? std::string_view(*name) : "_", edge.to.text});
        break;
      }
      case EdgeKind::Returns: ix.returns.insert_or_assign(edge.from.text, edge.to.text); break;
      default: break;
    }
    switch (edge.kind) {
      case EdgeKind::HasField:
      case EdgeKind::Param:
      case EdgeKind::Returns:
      case EdgeKind::TypeArg: ++ix.uses[edge.to.text]; break;
      default: break;
    }
  }
}

void index_owners(Indexes& ix) {
  for (const auto& [defined, definers] : ix.definers) {
    const Node* type = find(ix.nodes, defined);
    if (!type) continue;
    const std::string* key = text_attr(type->attrs, "base");
    if (!key) key = text_attr(type->attrs, "text");
    if (!key) continue;
    for (const std::string_view definer : definers) {
      const auto package = name_of(ix.nodes, climb(definer, ix.parents, "pkg:"));
      const auto [it, fresh] = ix.owners.try_emplace(*key, package);
      if (!fresh && it->second != package) it->second = "~";
    }
  }
}

json parts_of(std::string_view id, const Indexes& ix) {
  json out = json::array();
  std::set<std::string_view> seen;
  parts(id, 0, out, seen, ix.arguments, ix.nodes, ix.owners);
  return out;
}

json package_entry(const Node& node, const Indexes& ix) {
  const std::string_view id = node.id.text;
  std::uint64_t files = 0, lines = 0;
  if (const auto it = ix.package_files.find(id); it != ix.package_files.end()) {
    files = it->second.size();
    for (const Node* file : it->second) lines += int_attr(file->attrs, "lines");
  }
  json deps = json::array();
  std::uint64_t ext = 0;
  if (const auto it = ix.dependencies.find(id); it != ix.dependencies.end())
    for (const std::string_view target : it->second) {
      deps.push_back(std::string(name_of(ix.nodes, target).value_or(prefix_cut(target))));
      ext += target.starts_with("ext:");
    }
  json bins = json::array();
  if (const auto it = ix.binaries.find(id); it != ix.binaries.end())
    for (const std::string_view name : it->second) bins.push_back(std::string(name));
  return {{"bins", std::move(bins)}, {"deps", std::move(deps)}, {"eff", counts_json(ix.package_effects, id)},
          {"ext", ext},          {"files", files},          {"id", node.id.text},
          {"lines", lines},      {"name", std::string(own_text(node, "name"))}};
}

json file_entry(const Node& node, const Indexes& ix) {
  const std::string_view id = node.id.text;
  const auto n = ix.file_symbols.find(id);
  return {{"eff", counts_json(ix.file_effects, id)},
          {"id", node.id.text},
          {"lines", int_attr(node.attrs, "lines")},
          {"n", n == ix.file_symbols.end() ? 0 : n->second},
          {"path", std::string(own_text(node, "path"))},
          {"pkg", text_or_null(climb(id, ix.parents, "pkg:"))}};
}

json types_list(const Indexes& ix) {
  json out = json::array();
  for (const auto& [id, definers] : ix.definers) {
    if (definers.empty()) continue;
    const std::string_view first = *definers.begin();
    const Node* definer = find(ix.nodes, first);
    if (!definer) continue;
    std::vector<std::pair<std::string_view, std::string_view>> fields;
    if (const auto it = ix.fields.find(id); it != ix.fields.end()) fields = it->second;
    if (definers.size() >= 2) {
      std::ranges::sort(fields);
      fields.erase(std::unique(fields.begin(), fields.end()), fields.end());
    }
    json field_list = json::array();
    for (const auto& [name, type] : fields) field_list.push_back(json::array({std::string(name), std::string(type)}));
    const std::string* kind = text_attr(definer->attrs, "lang:kind");
    const auto uses = ix.uses.find(id);
    out.push_back({{"fields", std::move(field_list)},
                   {"file", text_or_null(node_text(ix.nodes, climb(first, ix.parents, "file:"), "path"))},
                   {"id", std::string(id)},
                   {"k", kind ? *kind : std::string("type")},
                   {"lines", int_attr(definer->attrs, "lines")},
                   {"name", std::string(base_of(id, ix.nodes))},
                   {"pkg", text_or_null(name_of(ix.nodes, climb(first, ix.parents, "pkg:")))},
                   {"uses", uses == ix.uses.end() ? 0 : uses->second}});
  }
  return out;
}

bool is_function(const Node& node) {
  const std::string* kind = text_attr(node.attrs, "lang:kind");
  return kind && (*kind == "fn" || *kind == "method");
}

// Result<_, String>: an error carried as bare text.
bool returns_text_error(std::string_view returned, const Indexes& ix) {
  if (base_of(returned, ix.nodes) != "Result") return false;
  const auto it = ix.arguments.find(returned);
  if (it == ix.arguments.end()) return false;
  return std::ranges::any_of(it->second, [&](const auto& argument) {
    return argument.first == 1 && base_of(argument.second, ix.nodes) == "String";
  });
}

// The function's entry when it is notable.
std::optional<json> function_entry(const Node& node, const Indexes& ix) {
  const std::string_view id = node.id.text;
  std::vector<Param> params;
  if (const auto it = ix.parameters.find(id); it != ix.parameters.end()) params = it->second;
  std::ranges::stable_sort(params, {}, [](const Param& p) { return std::tie(p.position, p.name, p.type); });
  json effects = json::array();
  if (const auto it = ix.source_effects.find(id); it != ix.source_effects.end())
    for (const std::string_view kind : it->second) effects.push_back(std::string(kind));
  const auto returned = ix.returns.find(id);
  const bool notable = !effects.empty() || params.size() >= 3 ||
                       (returned != ix.returns.end() && returns_text_error(returned->second, ix));
  if (!notable) return std::nullopt;

  json p = json::array();
  for (const Param& param : params)
    p.push_back(json::array({std::string(param.name), std::string(written(param.type, ix.nodes)), parts_of(param.type, ix)}));
  json r = returned == ix.returns.end()
               ? json(nullptr)
               : json::array({std::string(written(returned->second, ix.nodes)), parts_of(returned->second, ix)});
  return json{{"eff", std::move(effects)},
              {"file", text_or_null(node_text(ix.nodes, climb(id, ix.parents, "file:"), "path"))},
              {"id", node.id.text},
              {"k", *text_attr(node.attrs, "lang:kind")},
              {"lines", int_attr(node.attrs, "lines")},
              {"name", std::string(own_text(node, "name"))},
              {"p", std::move(p)},
              {"pkg", text_or_null(name_of(ix.nodes, climb(id, ix.parents, "pkg:")))},
              {"r", std::move(r)}};
}

json optional_json(const auto& value) { return value ? json(*value) : json(nullptr); }

}  // namespace

std::optional<std::string_view> climb(std::string_view id, const ParentIndex& parents, std::string_view prefix) {
  if (parents.empty()) return id.starts_with(prefix) ? std::optional(id) : std::nullopt;
  std::string_view current = id;
  for (int steps = 0;;) {
    if (current.starts_with(prefix)) return current;
    ++steps;
    const auto it = parents.find(current);
    if (it == parents.end()) return std::nullopt;
    current = it->second;
    if (steps == climb_limit) return std::nullopt;
  }
}

std::string_view base_of(std::string_view id, const NodeIndex& nodes) {
  if (const Node* node = find(nodes, id)) {
    if (const std::string* base = text_attr(node->attrs, "base")) return *base;
    if (const std::string* text = text_attr(node->attrs, "text")) return *text;
  }
  return without_type_prefix(id);
}

std::string_view written(std::string_view id, const NodeIndex& nodes) {
  if (const Node* node = find(nodes, id))
    if (const std::string* text = text_attr(node->attrs, "text")) return *text;
  return without_type_prefix(id);
}

void parts(std::string_view id, std::uint64_t depth, json& out, std::set<std::string_view>& seen,
           const TypeArguments& arguments, const NodeIndex& nodes, const OwnerTable& owners) {
  if (depth > 3) return;
  if (!seen.insert(id).second) return;
  const std::string_view base = base_of(id, nodes);
  const auto owner = owners.find(base);
  out.push_back(json::array({std::string(base), owner == owners.end() ? json(nullptr) : text_or_null(owner->second), depth}));
  const auto it = arguments.find(id);
  if (it == arguments.end()) return;
  auto sorted = it->second;
  std::ranges::stable_sort(sorted);
  for (const auto& [position, argument] : sorted) parts(argument, depth + 1, out, seen, arguments, nodes, owners);
}

json dataset(const jeq_store::facts::Stream& stream, json report, json history, const DatasetMeta& meta) {
  Indexes ix;
  index_nodes(stream, ix);
  index_edges(stream, ix);
  index_owners(ix);

  json packages = json::array(), files = json::array(), functions = json::array();
  std::uint64_t function_total = 0, line_total = 0;
  for (const Node& node : stream.nodes) {
    if (node.kind == NodeKind::Package) packages.push_back(package_entry(node, ix));
    if (node.kind == NodeKind::File) {
      files.push_back(file_entry(node, ix));
      line_total += int_attr(node.attrs, "lines");
    }
    if (!is_function(node)) continue;
    ++function_total;
    if (auto entry = function_entry(node, ix)) functions.push_back(std::move(*entry));
  }
  json types = types_list(ix);
  json totals = {{"edges", stream.edges.size()},  {"functions", function_total}, {"lines", line_total},
                 {"nodes", stream.nodes.size()},  {"notable", functions.size()}, {"types", types.size()}};
  return {{"analysis",
           {{"fetch", optional_json(meta.fetch)}, {"jeq", std::string(jeq_score::engine_version)}, {"ms", optional_json(meta.ms)}}},
          {"branch", meta.branch},
          {"commits_url", optional_json(meta.commits_url)},
          {"effects", std::move(ix.effect_rows)},
          {"files", std::move(files)},
          {"functions", std::move(functions)},
          {"history", std::move(history)},
          {"packages", std::move(packages)},
          {"remote", optional_json(meta.remote)},
          {"repo", meta.repo},
          {"score", std::move(report)},
          {"totals", std::move(totals)},
          {"types", std::move(types)}};
}

}  // namespace jeq_view
