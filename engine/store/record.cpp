/*
 * Turns one line of text into a Fact, or into nullopt when the line is not a readable record. The
 * strict reader of the writer's form gets the first try; a line it declines is parsed into a JSON
 * tree, whose tag picks the builder for a node, edge or header. Each builder gathers pointers to
 * its fields, null for an optional one left out, then converts them and moves the texts out of the
 * tree. One bad field drops the whole record, so no half-filled Fact is returned.
 */
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "jeq_store/facts.hpp"
#include "jeq_store/json_tree.hpp"
#include "written.hpp"

namespace jeq_store::facts {
namespace {

using namespace jeq_schema;
using Type = JsonTree::Type;

// The values of the keys a record names, in field order; a key given twice
// makes the object unreadable, keys it does not name are ignored.
template <std::size_t N>
bool named_fields(JsonTree& object, const std::array<std::string_view, N>& names,
                  std::array<JsonTree*, N>& fields) {
  fields.fill(nullptr);
  for (auto& [key, value] : object.members) {
    for (std::size_t i = 0; i < N; ++i) {
      if (key != names[i]) continue;
      // A filled slot means the name came before, as in {"id":"x","id":"y"}. Names outside the
      // list fill no slot, so repeats of those pass.
      if (fields[i]) return false;
      fields[i] = &value;
    }
  }
  return true;
}

// Fields of the array form: the elements after the first `skip`, at least
// `required` and at most N of them.
template <std::size_t N>
bool positional_fields(JsonTree& array, std::size_t skip, std::size_t required,
                       std::array<JsonTree*, N>& fields) {
  fields.fill(nullptr);
  // The subtraction is unsigned and must not wrap: evidence skips nothing, and the record builders
  // skip one element, which tag has already found to be there.
  const std::size_t count = array.items.size() - skip;
  if (count < required || count > N) return false;
  for (std::size_t i = 0; i < count; ++i) fields[i] = &array.items[skip + i];
  return true;
}

// Reads either form into the same slots. The required fields are counted from the front of names,
// so optional ones must come last; evidence goes its own way because its optional col stands
// before the required extractor.
template <std::size_t N>
bool fields_of(JsonTree& record, std::size_t skip, std::size_t required,
               const std::array<std::string_view, N>& names, std::array<JsonTree*, N>& fields) {
  if (record.type == Type::Object) {
    if (!named_fields(record, names, fields)) return false;
    for (std::size_t i = 0; i < required; ++i)
      if (!fields[i]) return false;
    return true;
  }
  return positional_fields(record, skip, required, fields);
}

// Moves the text out: each field is read once.
std::optional<std::string> text(JsonTree* v) {
  // The pointer is not tested for null, so callers pass only fields already known to be present.
  if (v->type != Type::String) return std::nullopt;
  return std::move(v->string);
}

// A wire name: "name", or {"name": null} / {"name": {}}.
template <class Kind>
std::optional<Kind> named(JsonTree* v, std::optional<Kind> (*parse)(std::string_view)) {
  if (v->type == Type::String) return parse(v->string);
  if (v->type != Type::Object || v->members.size() != 1) return std::nullopt;
  const auto& [key, inner] = v->members.front();
  // Both {"file":null} and {"file":{}} name "file"; {"file":1} carries a payload and is refused.
  const bool unit = inner.type == Type::Null || (inner.type == Type::Object && inner.members.empty());
  if (!unit) return std::nullopt;
  return parse(key);
}

std::optional<Span> span(JsonTree* v) {
  if (v->type != Type::Array || v->items.size() != 2) return std::nullopt;
  std::uint32_t n[2];
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& item = v->items[i];
    // The range is tested before the cast, which would otherwise cut 4294967296 down to 0.
    if (item.type != Type::Uint || item.unsigned_integer > std::numeric_limits<std::uint32_t>::max())
      return std::nullopt;
    n[i] = static_cast<std::uint32_t>(item.unsigned_integer);
  }
  return Span{n[0], n[1]};
}

std::optional<Attrs> attrs(JsonTree* v) {
  Attrs out;
  // A field left out gives an empty map, while a JSON null has a node of its own and fails the
  // type check below.
  if (!v) return out;
  if (v->type != Type::Object) return std::nullopt;
  for (const auto& [key, value] : v->members) out.insert_or_assign(key, to_json(value));
  return out;
}

std::optional<Evidence> evidence(JsonTree& v) {
  static constexpr std::array<std::string_view, 5> names{"file", "line", "col", "extractor", "source"};
  std::array<JsonTree*, 5> f;
  if (v.type == Type::Object) {
    // By name, col and source may be missing. By position four elements are required, so col has
    // to be written out for the extractor to be reached.
    if (!named_fields(v, names, f) || !f[0] || !f[1] || !f[3]) return std::nullopt;
  } else if (v.type != Type::Array || !positional_fields(v, 0, 4, f)) {
    return std::nullopt;
  }
  Evidence ev;
  auto file = text(f[0]);
  auto line = span(f[1]);
  auto extractor = text(f[3]);
  if (!file || !line || !extractor) return std::nullopt;
  ev.file = std::move(*file);
  ev.line = *line;
  ev.set_extractor(Evidence::extractor_named(*extractor));
  if (f[2]) {
    const auto col = span(f[2]);
    if (!col) return std::nullopt;
    ev.col = *col;
  }
  if (f[4]) {
    const auto source = named(f[4], parse_source);
    if (!source) return std::nullopt;
    ev.set_source(*source);
  }
  return ev;
}

std::optional<Fact> header(JsonTree& record) {
  static constexpr std::array<std::string_view, 3> names{"schema", "extractor", "root"};
  std::array<JsonTree*, 3> f;
  if (!fields_of(record, 1, 3, names, f)) return std::nullopt;
  auto schema = text(f[0]);
  auto extractor = text(f[1]);
  auto root = text(f[2]);
  if (!schema || !extractor || !root) return std::nullopt;
  return Fact(Header{std::move(*schema), std::move(*extractor), std::move(*root)});
}

std::optional<Fact> node(JsonTree& record) {
  static constexpr std::array<std::string_view, 3> names{"id", "kind", "attrs"};
  std::array<JsonTree*, 3> f;
  if (!fields_of(record, 1, 2, names, f)) return std::nullopt;
  auto id = text(f[0]);
  const auto kind = named(f[1], parse_node_kind);
  auto map = attrs(f[2]);
  if (!id || !kind || !map) return std::nullopt;
  Node n(Id(std::move(*id)), *kind);
  n.attrs = std::move(*map);
  return Fact(std::move(n));
}

std::optional<Fact> edge(JsonTree& record) {
  static constexpr std::array<std::string_view, 6> names{"kind", "from", "to", "ev", "confidence", "attrs"};
  std::array<JsonTree*, 6> f;
  // Only kind, from and to are certain to be non-null after this; ev and confidence are tested
  // before use, and attrs accepts a null pointer.
  if (!fields_of(record, 1, 3, names, f)) return std::nullopt;
  const auto kind = named(f[0], parse_edge_kind);
  auto from = text(f[1]);
  auto to = text(f[2]);
  auto map = attrs(f[5]);
  if (!kind || !from || !to || !map) return std::nullopt;
  Edge e(*kind, Id(std::move(*from)), Id(std::move(*to)));
  e.attrs = std::move(*map);
  if (f[3]) {
    if (f[3]->type != Type::Array) return std::nullopt;
    for (auto& item : f[3]->items) {
      auto ev = evidence(item);
      // A single unreadable piece rejects the edge, even when the pieces before it were good.
      if (!ev) return std::nullopt;
      e.ev.push_back(std::move(*ev));
    }
  }
  if (f[4]) {
    const auto confidence = named(f[4], parse_confidence);
    if (!confidence) return std::nullopt;
    e.confidence = *confidence;
  }
  return Fact(std::move(e));
}

// The tag: "t" exactly once in an object, or the first element of an array.
std::optional<std::string_view> tag(const JsonTree& record) {
  const JsonTree* t = nullptr;
  if (record.type == Type::Object) {
    for (const auto& [key, value] : record.members) {
      if (key != "t") continue;
      if (t) return std::nullopt;
      t = &value;
    }
  } else if (record.type == Type::Array && !record.items.empty()) {
    t = &record.items.front();
  }
  if (!t || t->type != Type::String) return std::nullopt;
  // The view points into the tree's own string, so the tree must outlive it, as it does in
  // read_any_form.
  return std::string_view(t->string);
}

}  // namespace

std::optional<Fact> read_record(std::string_view line) {
  // A yes from the quick reader is final; its no only means that the general reader decides.
  if (auto fact = read_written(line)) return fact;
  return read_any_form(line);
}

std::optional<Fact> read_any_form(std::string_view line) {
  auto tree = parse_json_tree(line);
  if (!tree) return std::nullopt;
  const auto t = tag(*tree);
  if (!t) return std::nullopt;
  if (*t == "node") return node(*tree);
  if (*t == "edge") return edge(*tree);
  if (*t == "header") return header(*tree);
  return std::nullopt;
}

}  // namespace jeq_store::facts
