/*
 * Turns a stream of nodes and edges, with a report and a history, into one JSON text. Indexes are
 * built first, in a fixed order: nodes and parents, then edges, which look names and packages up
 * in them, then owners, which need the definers the edges gave. The entries are then written
 * straight from the indexes, with no JSON tree between. The indexes keep pointers to the stream's
 * nodes and borrowed text, so the stream must stay unchanged meanwhile. Object keys are written in
 * byte order by hand, so a new key has to be put at its sorted place.
 */
#include "jeq_view/dataset.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <tuple>
#include <type_traits>

#include "jeq_score/json_text.hpp"
#include "jeq_score/report.hpp"

namespace jeq_view {
namespace {

using jeq_schema::Edge;
using jeq_schema::EdgeKind;
using jeq_schema::Node;
using jeq_schema::NodeKind;
using json = nlohmann::json;
using Counts = std::map<std::string_view, std::uint64_t>;

// This list alone decides what counts as an effect: a kind added here is tallied per package and
// file, gets a row, and makes the function it starts from notable.
constexpr std::array effect_kinds = {EdgeKind::Spawns,    EdgeKind::ReadsEnv,   EdgeKind::EffectFs,
                                     EdgeKind::EffectNet, EdgeKind::EffectExec, EdgeKind::UnsafeAt};

bool is_effect(EdgeKind kind) { return std::ranges::find(effect_kinds, kind) != effect_kinds.end(); }

std::optional<std::string_view> text_attr(const jeq_schema::Attrs& attrs, std::string_view name) {
  const auto it = attrs.find(name);
  if (it == attrs.end() || !it->second.is_string()) return std::nullopt;
  return it->second.text();
}

// A missing, negative or non-integer attribute reads as 0, so a caller cannot tell an absent
// position or line count from a real 0.
std::uint64_t int_attr(const jeq_schema::Attrs& attrs, std::string_view name) {
  const auto it = attrs.find(name);
  if (it == attrs.end()) return 0;
  // Unsigned values are tried first, so that one above the signed range is not read through int64.
  if (it->second.is_number_unsigned()) return it->second.get<std::uint64_t>();
  if (it->second.is_number_integer() && it->second.get<std::int64_t>() >= 0) return it->second.get<std::uint64_t>();
  return 0;
}

const Node* find(const NodeIndex& nodes, std::string_view id) {
  const auto it = nodes.find(id);
  return it == nodes.end() ? nullptr : it->second;
}

// Takes an optional id so that the result of climb can be passed straight in: no ancestor, no node
// and no such attribute all end as nothing.
std::optional<std::string_view> node_text(const NodeIndex& nodes, std::optional<std::string_view> id,
                                          std::string_view name) {
  if (!id) return std::nullopt;
  const Node* node = find(nodes, *id);
  if (!node) return std::nullopt;
  return text_attr(node->attrs, name);
}

std::optional<std::string_view> name_of(const NodeIndex& nodes, std::optional<std::string_view> id) {
  return node_text(nodes, id, "name");
}

// Cuts at the first colon only: "ext:a:b" gives "a:b", and an id without a colon comes back whole.
std::string_view prefix_cut(std::string_view id) {
  const auto colon = id.find(':');
  return colon == std::string_view::npos ? id : id.substr(colon + 1);
}

std::string_view without_type_prefix(std::string_view id) {
  return id.starts_with("type:") ? id.substr(5) : id;
}

// JSON text written front to back, the commas placed by the nesting: the
// document is large, and a tree of values built only to be printed costs
// more than the indexes it is made from.
class Text {
 public:
  Text& open(char bracket) {
    // The comma is settled before the new level is pushed, because it belongs to the enclosing
    // bracket.
    item();
    out_ += bracket;
    fresh_.push_back(true);
    return *this;
  }
  Text& close(char bracket) {
    out_ += bracket;
    // Each close needs its open, since popping an empty vector is undefined. The kind of bracket
    // is not checked.
    fresh_.pop_back();
    return *this;
  }
  Text& key(std::string_view name) {
    item();
    jeq_score::json_text::append_string(out_, name);
    out_ += ':';
    keyed_ = true;
    return *this;
  }
  Text& str(std::string_view text) {
    item();
    jeq_score::json_text::append_string(out_, text);
    return *this;
  }
  Text& num(std::uint64_t n) {
    item();
    // The largest 64-bit value has 20 digits, so the conversion always fits.
    char buf[24];
    out_.append(buf, std::to_chars(buf, buf + sizeof buf, n).ptr);
    return *this;
  }
  Text& null() {
    item();
    out_ += "null";
    return *this;
  }
  Text& str_or_null(std::optional<std::string_view> text) { return text ? str(*text) : null(); }
  Text& value(const json& v) { return raw(jeq_score::json_text::write(v)); }
  // A value already written as JSON text.
  Text& raw(std::string_view text) {
    // The text goes in unescaped and counts as one item, so it must be exactly one complete JSON
    // value.
    item();
    out_ += text;
    return *this;
  }
  std::string take() && { return std::move(out_); }

 private:
  std::string out_;
  std::vector<bool> fresh_;  // per open bracket: nothing in it yet
  bool keyed_ = false;       // a key was just written: no comma before its value

  // Runs before each key, value or opening bracket. For an object of a=1 and b=2, the first key
  // finds the level fresh and writes no comma, its value only clears keyed_, and the second key
  // finds the level used and writes the comma.
  void item() {
    if (keyed_) {
      keyed_ = false;
    } else if (!fresh_.empty()) {
      if (!fresh_.back()) out_ += ',';
      fresh_.back() = false;
    }
  }
};

template <class Value>
Text& optional_value(Text& out, const std::optional<Value>& value) {
  if (!value) return out.null();
  // Chosen at compile time, because the branch not taken would not compile for the other type.
  if constexpr (std::is_same_v<Value, std::string>)
    return out.str(*value);
  else
    return out.num(*value);
}

// Falls back to the node's id, so the result is never null in the output.
std::string_view own_text(const Node& node, std::string_view name) {
  return text_attr(node.attrs, name).value_or(node.id.text());
}

void counts(Text& out, const std::unordered_map<std::string_view, Counts>& table, std::string_view id) {
  out.open('{');
  if (const auto it = table.find(id); it != table.end())
    for (const auto& [kind, n] : it->second) out.key(kind).num(n);
  out.close('}');
}

struct Param {
  std::uint64_t position;
  std::string_view name;
  std::string_view type;
};

// Looked up by id only, never walked in order.
template <class V>
using ById = std::unordered_map<std::string_view, V>;

// Filled by index_nodes, index_edges and index_owners in that order, and only read after that. An
// id that is absent from a table means zero or none, which the writers handle themselves.
struct Indexes {
  NodeIndex nodes;
  ParentIndex parents;
  ById<std::vector<const Node*>> package_files;
  ById<std::uint64_t> file_symbols;
  ById<Counts> package_effects;
  ById<Counts> file_effects;
  ById<std::set<std::string_view>> source_effects;
  // Rows are written while the edges are read instead of being collected, so they keep the
  // stream's edge order.
  Text effect_rows;
  ById<std::vector<std::string_view>> dependencies;
  ById<std::vector<std::string_view>> binaries;
  std::map<std::string_view, std::set<std::string_view>> definers;  // walked in id order
  OwnerTable owners;
  TypeArguments arguments;
  ById<std::uint64_t> uses;
  ById<std::vector<std::pair<std::string_view, std::string_view>>> fields;
  ById<std::vector<Param>> parameters;
  ById<std::string_view> returns;
};

void index_nodes(const jeq_store::facts::Stream& stream, Indexes& ix) {
  ix.nodes.reserve(stream.nodes.size());
  // Of two nodes with one id the later is found by lookups, though the walks over the stream still
  // meet both.
  for (const Node& node : stream.nodes) ix.nodes.insert_or_assign(node.id.text(), &node);
  for (const Edge& edge : stream.edges) {
    if (edge.kind != EdgeKind::Contains) continue;
    const auto [it, fresh] = ix.parents.try_emplace(edge.to.text(), edge.from.text());
    // With several containers the smallest id is kept, so the parent does not depend on edge
    // order: "file:b.rs" followed by "file:a.rs" leaves "file:a.rs".
    if (!fresh && edge.from.text() < it->second) it->second = edge.from.text();
  }
  // A separate pass, because climb needs the parent of every node on the way up and the edges
  // above have only now supplied them all.
  for (const Node& node : stream.nodes) {
    if (node.kind == NodeKind::File) {
      if (const auto pkg = climb(node.id.text(), ix.parents, "pkg:")) ix.package_files[*pkg].push_back(&node);
    } else if (node.kind == NodeKind::Symbol) {
      if (const auto file = climb(node.id.text(), ix.parents, "file:")) ++ix.file_symbols[*file];
    }
  }
}

void index_effect(const Edge& edge, Indexes& ix) {
  const std::string_view kind = jeq_schema::wire_name(edge.kind);
  const auto pkg = climb(edge.from.text(), ix.parents, "pkg:");
  if (pkg) ++ix.package_effects[*pkg][kind];
  if (const auto file = climb(edge.from.text(), ix.parents, "file:")) ++ix.file_effects[*file][kind];
  ix.source_effects[edge.from.text()].insert(kind);
  // An effect without evidence has been counted above but gets no row, as the row's file and line
  // come from the first piece of evidence.
  if (edge.ev.empty()) return;

  // The row's keys in byte order, the copied attributes among them.
  const auto copy = [&](std::string_view attr, std::string_view key) {
    // An absent attribute leaves its key out altogether, unlike "pkg" below, which is written as
    // null.
    if (const auto it = edge.attrs.find(attr); it != edge.attrs.end())
      ix.effect_rows.key(key).value(it->second.to_json());
  };
  Text& row = ix.effect_rows.open('{');
  copy("env_var", "env");
  row.key("file").str(edge.ev.front().file.view());
  copy("form", "form");
  row.key("k").str(kind);
  row.key("line").num(edge.ev.front().line.first);
  row.key("pkg").str_or_null(name_of(ix.nodes, pkg));
  // Placed by the key it is written under, "src", and not by the attribute's name.
  copy("source_fn", "src");
  row.key("sym").str(name_of(ix.nodes, edge.from.text()).value_or(edge.from.text()));
  // A target without a named node is shown by its id after the first colon; the source above keeps
  // its whole id.
  row.key("to").str(name_of(ix.nodes, edge.to.text()).value_or(prefix_cut(edge.to.text())));
  copy("via", "via");
  row.close('}');
}

// Opens and closes the array of effect rows itself, so it may run only once on a given Indexes.
void index_edges(const jeq_store::facts::Stream& stream, Indexes& ix) {
  ix.effect_rows.open('[');
  for (const Edge& edge : stream.edges) {
    if (is_effect(edge.kind)) index_effect(edge, ix);
    switch (edge.kind) {
      case EdgeKind::DependsOn: ix.dependencies[edge.from.text()].push_back(edge.to.text()); break;
      case EdgeKind::Contains:
        // Only a contained node that is a binary and has a name is listed; this lookup is one
        // reason the nodes are indexed first.
        if (const Node* to = find(ix.nodes, edge.to.text()); to && to->kind == NodeKind::Binary)
          if (auto name = text_attr(to->attrs, "name")) ix.binaries[edge.from.text()].push_back(*name);
        break;
      case EdgeKind::Defines: ix.definers[edge.to.text()].insert(edge.from.text()); break;
      case EdgeKind::TypeArg:
        ix.arguments[edge.from.text()].emplace_back(int_attr(edge.attrs, "position"), edge.to.text());
        break;
      case EdgeKind::HasField: {
        ix.fields[edge.from.text()].emplace_back(text_attr(edge.attrs, "name").value_or(""),
                                                 written(edge.to.text(), ix.nodes));
        break;
      }
      case EdgeKind::Param: {
        ix.parameters[edge.from.text()].push_back(
            Param{int_attr(edge.attrs, "position"), text_attr(edge.attrs, "name").value_or("_"), edge.to.text()});
        break;
      }
      // A function has one return type here: a later edge replaces an earlier one.
      case EdgeKind::Returns: ix.returns.insert_or_assign(edge.from.text(), edge.to.text()); break;
      default: break;
    }
    // A second switch, so that these kinds are tallied as well as indexed above. Edges are
    // counted, not users: a function taking the same type twice adds two.
    switch (edge.kind) {
      case EdgeKind::HasField:
      case EdgeKind::Param:
      case EdgeKind::Returns:
      case EdgeKind::TypeArg: ++ix.uses[edge.to.text()]; break;
      default: break;
    }
  }
  ix.effect_rows.close(']');
}

void index_owners(Indexes& ix) {
  for (const auto& [defined, definers] : ix.definers) {
    const Node* type = find(ix.nodes, defined);
    if (!type) continue;
    // The same choice of base before text that base_of makes, since part_rows looks owners up by
    // what base_of returns. A type with neither attribute gets no owner.
    auto key = text_attr(type->attrs, "base");
    if (!key) key = text_attr(type->attrs, "text");
    if (!key) continue;
    for (const std::string_view definer : definers) {
      const auto package = name_of(ix.nodes, climb(definer, ix.parents, "pkg:"));
      const auto [it, fresh] = ix.owners.try_emplace(*key, package);
      // The mark for a base name defined in more than one package. If "a" and "b" both define it,
      // the second replaces "a" with "~", and no later definer can bring a single owner back. A
      // definer without a named package also differs from one that has it.
      if (!fresh && it->second != package) it->second = "~";
    }
  }
}

// Writes a row of base name, owner and depth for the type, then for its arguments, depth first.
// With plain base names, Result<Vec<u8>, String> gives Result at 0, Vec at 1, u8 at 2 and String
// at 1.
void part_rows(Text& out, std::string_view id, std::uint64_t depth, std::set<std::string_view>& seen,
               const TypeArguments& arguments, const NodeIndex& nodes, const OwnerTable& owners) {
  // Depths 0 to 3 are written. The test comes before the id is marked as seen, so a type cut off
  // here can still be written if a shorter way reaches it later.
  if (depth > 3) return;
  // A type that appears twice is written where it is first met, with its arguments. This also ends
  // a cycle among type arguments.
  if (!seen.insert(id).second) return;
  const std::string_view base = base_of(id, nodes);
  const auto owner = owners.find(base);
  out.open('[').str(base);
  // Null stands for two cases: no known definer of this base name, or a definer whose package has
  // no name.
  if (owner == owners.end())
    out.null();
  else
    out.str_or_null(owner->second);
  out.num(depth).close(']');
  const auto it = arguments.find(id);
  if (it == arguments.end()) return;
  // Sorted in a copy, as the shared table is read-only here. Pairs compare by position and then by
  // id, so arguments without a position, all read as 0, still come in a fixed order.
  auto sorted = it->second;
  std::ranges::stable_sort(sorted);
  for (const auto& [position, argument] : sorted) part_rows(out, argument, depth + 1, seen, arguments, nodes, owners);
}

void parts_into(Text& out, std::string_view id, const TypeArguments& arguments, const NodeIndex& nodes,
                const OwnerTable& owners) {
  std::set<std::string_view> seen;
  out.open('[');
  part_rows(out, id, 0, seen, arguments, nodes, owners);
  out.close(']');
}

void parts_of(Text& out, std::string_view id, const Indexes& ix) { parts_into(out, id, ix.arguments, ix.nodes, ix.owners); }

void package_entry(Text& out, const Node& node, const Indexes& ix) {
  const std::string_view id = node.id.text();
  std::uint64_t files = 0, lines = 0;
  if (const auto it = ix.package_files.find(id); it != ix.package_files.end()) {
    files = it->second.size();
    for (const Node* file : it->second) lines += int_attr(file->attrs, "lines");
  }
  out.open('{').key("bins").open('[');
  if (const auto it = ix.binaries.find(id); it != ix.binaries.end())
    for (const std::string_view name : it->second) out.str(name);
  out.close(']').key("deps").open('[');
  // Counted while the dependencies are written, because its own key sorts after theirs.
  std::uint64_t ext = 0;
  if (const auto it = ix.dependencies.find(id); it != ix.dependencies.end())
    for (const std::string_view target : it->second) {
      out.str(name_of(ix.nodes, target).value_or(prefix_cut(target)));
      // The comparison adds 1 for an "ext:" target and 0 for any other.
      ext += target.starts_with("ext:");
    }
  out.close(']').key("eff");
  counts(out, ix.package_effects, id);
  out.key("ext").num(ext).key("files").num(files).key("id").str(id).key("lines").num(lines);
  out.key("name").str(own_text(node, "name")).close('}');
}

void file_entry(Text& out, const Node& node, const Indexes& ix) {
  const std::string_view id = node.id.text();
  const auto n = ix.file_symbols.find(id);
  out.open('{').key("eff");
  counts(out, ix.file_effects, id);
  out.key("id").str(id).key("lines").num(int_attr(node.attrs, "lines"));
  out.key("n").num(n == ix.file_symbols.end() ? 0 : n->second);
  // This "pkg" is the package's id, whereas effect, type and function entries carry the package's
  // name.
  out.key("path").str(own_text(node, "path")).key("pkg").str_or_null(climb(id, ix.parents, "pkg:")).close('}');
}

// The declared types' list and how many it holds.
std::pair<std::string, std::uint64_t> types_list(const Indexes& ix) {
  Text out;
  std::uint64_t listed = 0;
  out.open('[');
  for (const auto& [id, definers] : ix.definers) {
    if (definers.empty()) continue;
    // The smallest definer id speaks for the type: its file, kind, line count and package are the
    // ones shown.
    const std::string_view first = *definers.begin();
    const Node* definer = find(ix.nodes, first);
    // Such a type is left out of the count too, so that the total agrees with the list.
    if (!definer) continue;
    std::vector<std::pair<std::string_view, std::string_view>> fields;
    if (const auto it = ix.fields.find(id); it != ix.fields.end()) fields = it->second;
    // All definers put their fields under the one type id, so fields they share would repeat; they
    // are sorted because unique drops only neighbours. With a single definer the fields keep the
    // order of the stream.
    if (definers.size() >= 2) {
      std::ranges::sort(fields);
      fields.erase(std::unique(fields.begin(), fields.end()), fields.end());
    }
    out.open('{').key("fields").open('[');
    for (const auto& [name, type] : fields) out.open('[').str(name).str(type).close(']');
    out.close(']');
    const auto uses = ix.uses.find(id);
    out.key("file").str_or_null(node_text(ix.nodes, climb(first, ix.parents, "file:"), "path"));
    out.key("id").str(id).key("k").str(text_attr(definer->attrs, "lang:kind").value_or("type"));
    out.key("lines").num(int_attr(definer->attrs, "lines")).key("name").str(base_of(id, ix.nodes));
    out.key("pkg").str_or_null(name_of(ix.nodes, climb(first, ix.parents, "pkg:")));
    out.key("uses").num(uses == ix.uses.end() ? 0 : uses->second).close('}');
    ++listed;
  }
  out.close(']');
  return {std::move(out).take(), listed};
}

// Goes by the attribute and not by the node's kind; a node without "lang:kind" is no function.
bool is_function(const Node& node) {
  auto kind = text_attr(node.attrs, "lang:kind");
  return kind && (*kind == "fn" || *kind == "method");
}

// Result<_, String>: an error carried as bare text.
bool returns_text_error(std::string_view returned, const Indexes& ix) {
  if (base_of(returned, ix.nodes) != "Result") return false;
  const auto it = ix.arguments.find(returned);
  if (it == ix.arguments.end()) return false;
  // Positions count from 0, so 1 is the error side: Result<String, E> does not match, Result<T,
  // String> does.
  return std::ranges::any_of(it->second, [&](const auto& argument) {
    return argument.first == 1 && base_of(argument.second, ix.nodes) == "String";
  });
}

// Writes the function's entry when it is notable; says whether it was.
bool function_entry(Text& out, const Node& node, const Indexes& ix) {
  const std::string_view id = node.id.text();
  const auto effects = ix.source_effects.find(id);
  const bool effectful = effects != ix.source_effects.end() && !effects->second.empty();
  const auto params_of = ix.parameters.find(id);
  const std::size_t param_count = params_of == ix.parameters.end() ? 0 : params_of->second.size();
  const auto returned = ix.returns.find(id);
  // Any one of three things makes a function notable: an effect of its own, three or more
  // parameters, or an error returned as bare text.
  const bool notable = effectful || param_count >= 3 ||
                       (returned != ix.returns.end() && returns_text_error(returned->second, ix));
  // Leaves before anything is written, so a function passed over adds neither an entry nor a
  // comma.
  if (!notable) return false;

  std::vector<Param> params;
  if (params_of != ix.parameters.end()) params = params_of->second;
  // Position decides; name and type settle equal positions, so the order does not hang on the
  // order of the edges.
  std::ranges::stable_sort(params, {}, [](const Param& p) { return std::tie(p.position, p.name, p.type); });
  out.open('{').key("eff").open('[');
  if (effectful)
    for (const std::string_view kind : effects->second) out.str(kind);
  out.close(']');
  out.key("file").str_or_null(node_text(ix.nodes, climb(id, ix.parents, "file:"), "path"));
  // Dereferenced without a test, so the caller must have checked the node with is_function.
  out.key("id").str(id).key("k").str(*text_attr(node.attrs, "lang:kind"));
  out.key("lines").num(int_attr(node.attrs, "lines")).key("name").str(own_text(node, "name"));
  out.key("p").open('[');
  for (const Param& param : params) {
    out.open('[').str(param.name).str(written(param.type, ix.nodes));
    parts_of(out, param.type, ix);
    out.close(']');
  }
  out.close(']').key("pkg").str_or_null(name_of(ix.nodes, climb(id, ix.parents, "pkg:"))).key("r");
  if (returned == ix.returns.end()) {
    out.null();
  } else {
    out.open('[').str(written(returned->second, ix.nodes));
    parts_of(out, returned->second, ix);
    out.close(']');
  }
  out.close('}');
  return true;
}

}  // namespace

// Gives the nearest id with the prefix, starting from the id itself: asked for "pkg:", a symbol
// goes to its file and on to the package, while a package returns itself.
std::optional<std::string_view> climb(std::string_view id, const ParentIndex& parents, std::string_view prefix) {
  if (parents.empty()) return id.starts_with(prefix) ? std::optional(id) : std::nullopt;
  std::string_view current = id;
  for (int steps = 0;;) {
    if (current.starts_with(prefix)) return current;
    ++steps;
    const auto it = parents.find(current);
    if (it == parents.end()) return std::nullopt;
    current = it->second;
    // Ends the climb when parents form a loop. At most climb_limit ids are tested, the starting
    // one included; the parent just reached is not.
    if (steps == climb_limit) return std::nullopt;
  }
}

// Prefers the "base" attribute, then "text", then the id without "type:", so a type that has no
// node still gets a name: "type:Foo" gives "Foo".
std::string_view base_of(std::string_view id, const NodeIndex& nodes) {
  if (const Node* node = find(nodes, id)) {
    if (auto base = text_attr(node->attrs, "base")) return *base;
    if (auto text = text_attr(node->attrs, "text")) return *text;
  }
  return without_type_prefix(id);
}

// Skips "base" on purpose of showing the type in full, arguments included, where base_of gives the
// bare name.
std::string_view written(std::string_view id, const NodeIndex& nodes) {
  if (const Node* node = find(nodes, id))
    if (auto text = text_attr(node->attrs, "text")) return *text;
  return without_type_prefix(id);
}

std::string parts(std::string_view id, const TypeArguments& arguments, const NodeIndex& nodes,
                  const OwnerTable& owners) {
  Text out;
  parts_into(out, id, arguments, nodes, owners);
  return std::move(out).take();
}

std::string dataset(const jeq_store::facts::Stream& stream, const json& report, const json& history,
                    const DatasetMeta& meta) {
  Indexes ix;
  index_nodes(stream, ix);
  index_edges(stream, ix);
  index_owners(ix);

  // Kept apart so that one pass over the nodes can fill all three, in stream order, before the
  // document places each under its key.
  Text packages, files, functions;
  packages.open('[');
  files.open('[');
  functions.open('[');
  std::uint64_t function_total = 0, notable = 0, line_total = 0;
  for (const Node& node : stream.nodes) {
    if (node.kind == NodeKind::Package) package_entry(packages, node, ix);
    if (node.kind == NodeKind::File) {
      file_entry(files, node, ix);
      line_total += int_attr(node.attrs, "lines");
    }
    // Tested apart from the kinds above, since it looks at an attribute that a node of any kind
    // may carry.
    if (!is_function(node)) continue;
    ++function_total;
    // Adds 1 when an entry was written, so "notable" equals the length of the functions list while
    // "functions" counts them all.
    notable += function_entry(functions, node, ix);
  }
  packages.close(']');
  files.close(']');
  functions.close(']');
  // Written ahead of the document because the totals need the count before the list itself is
  // placed.
  auto [types, type_count] = types_list(ix);

  Text doc;
  doc.open('{').key("analysis").open('{').key("fetch");
  optional_value(doc, meta.fetch).key("jeq").str(jeq_score::engine_version).key("ms");
  optional_value(doc, meta.ms).close('}');
  doc.key("branch").str(meta.branch).key("commits_url");
  // Moves the rows out of the index, which must not be used for them again.
  optional_value(doc, meta.commits_url).key("effects").raw(std::move(ix.effect_rows).take());
  doc.key("files").raw(std::move(files).take()).key("functions").raw(std::move(functions).take());
  doc.key("history").value(history).key("packages").raw(std::move(packages).take()).key("remote");
  optional_value(doc, meta.remote).key("repo").str(meta.repo).key("score").value(report);
  doc.key("totals").open('{').key("edges").num(stream.edges.size()).key("functions").num(function_total);
  doc.key("lines").num(line_total).key("nodes").num(stream.nodes.size()).key("notable").num(notable);
  doc.key("types").num(type_count).close('}').key("types").raw(types).close('}');
  return std::move(doc).take();
}

}  // namespace jeq_view
