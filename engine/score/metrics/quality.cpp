// The quality rules: String errors, crate-wide lint silencing, copied
// function bodies and JSON built by interpolation.
#include <array>

#include <fmt/format.h>

#include "frame.hpp"

namespace jeq_score::metrics {
namespace {

using jeq_schema::Edge;
using jeq_schema::EdgeKind;

// The outermost type is a Result (its base, references aside) whose last
// type argument, the error, is String: `Result<(), String>`. A Result alias
// of one argument (`io::Result<String>`) or with a lifetime before its one
// type (`Result<'db, T>`) names no String error, and String elsewhere
// (`Option<HashMap<u32, String>>`) is no error type.
bool returns_string_error(std::string_view type) {
  // Spaces aside, such a type ends "String>": most return types are not
  // Results of String, and this says so before any copy.
  std::size_t end = type.size();
  for (const char c : std::string_view(">gnirtS")) {
    while (end > 0 && type[end - 1] == ' ') --end;
    if (end == 0 || type[end - 1] != c) return false;
    --end;
  }
  std::string t;
  t.reserve(type.size());
  for (const char c : type)
    if (c != ' ') t += c;
  std::string_view v = t;
  while (v.starts_with('&')) v.remove_prefix(1);
  const auto open = v.find('<');
  if (open == std::string_view::npos || !v.ends_with('>')) return false;
  std::string_view base = v.substr(0, open);
  if (const auto colons = base.rfind("::"); colons != std::string_view::npos) base.remove_prefix(colons + 2);
  if (base != "Result") return false;
  // The top-level arguments between the outermost angle brackets.
  std::vector<std::string_view> types;
  int depth = 0;
  std::size_t from = open + 1;
  for (std::size_t i = open + 1; i + 1 < v.size(); ++i) {
    const char c = v[i];
    if (c == '<' || c == '(' || c == '[') ++depth;
    if ((c == '>' && v[i - 1] != '-') || c == ')' || c == ']') --depth;
    if (depth < 0) return false;  // the outermost brackets close early
    if (c == ',' && depth == 0) {
      types.push_back(v.substr(from, i - from));
      from = i + 1;
    }
  }
  types.push_back(v.substr(from, v.size() - 1 - from));
  std::erase_if(types, [](std::string_view a) { return a.empty() || a.starts_with('\''); });
  return types.size() >= 2 && types.back() == "String";
}

void result_strings(const Frame& frame, Measures& out) {
  std::vector<Finding> found;
  each_edge(frame, EdgeKind::Returns, false, [&](const Edge& edge) {
    // "error" names the error type of a Result alias the extractor saw through.
    const bool string_error =
        returns_string_error(strip_all(edge.to.text(), "type:")) || attr(edge, "error") == "String";
    if (string_error && !frame.in_test_file(edge.from.text()))
      found.push_back(finding(std::string_view("returns Result<_, String>"), edge));
  });
  out.insert_or_assign("result-string-density", density(frame, std::move(found)));
}

// A crate-level suppression counts wherever it stands, test code included.
void crate_silences(const Frame& frame, Measures& out) {
  std::vector<Finding> broad, undocumented;
  each_edge(frame, EdgeKind::Silences, false, [&](const Edge& edge) {
    if (attr(edge, "scope") != "crate") return;
    // Named as written: `#![expect(...)]` is no allow.
    const std::string_view form = attr(edge, "form") == "expect" ? "expect" : "allow";
    if (attr(edge, "breadth") == "broad")
      broad.push_back(finding(fmt::format("crate-wide {}({})", form, attr(edge, "lint")), edge));
    // The extractor writes "documented" only for a suppression that gives a reason.
    if (!has_attr(edge.attrs, "documented"))
      undocumented.push_back(finding(fmt::format("{}({}) with no reason", form, attr(edge, "lint")), edge));
  });
  out.insert_or_assign("broad-lint-silencing", density(frame, std::move(broad)));
  out.insert_or_assign("undocumented-suppressions", density(frame, std::move(undocumented)));
}

// Groups come in the stream order of their first member, copies within a
// group in stream order, so the findings shown first are the same every run.
void duplicated_bodies(const Frame& frame, Measures& out) {
  std::unordered_map<std::string_view, std::size_t> group_of;
  std::vector<std::vector<std::string_view>> groups;
  for (const auto& node : frame.stream.nodes) {
    const auto body = node.attrs.find("body");
    if (body == node.attrs.end() || !body->second.is_string() || frame.in_test_file(node.id.text())) continue;
    const auto [it, fresh] = group_of.try_emplace(body->second.text(), groups.size());
    if (fresh) groups.emplace_back();
    groups[it->second].push_back(node.id.text());
  }
  std::vector<Finding> copies;
  for (const auto& group : groups) {
    for (std::size_t i = 1; i < group.size(); ++i) {
      Finding f;
      f.what = fmt::format("copy of {}", strip_all(group.front(), "sym:"));
      f.file = std::string(strip_all(group[i], "sym:"));
      copies.push_back(std::move(f));
    }
  }
  out.insert_or_assign("duplicated-bodies", density(frame, std::move(copies)));
}

void hand_built_json(const Frame& frame, Measures& out) {
  std::vector<Finding> found;
  each_edge(frame, EdgeKind::Interpolates, true, [&](const Edge& edge) {
    found.push_back(finding(fmt::format("{}! builds the object", attr(edge, "via")), edge));
  });
  out.insert_or_assign("hand-built-json", density(frame, std::move(found)));
}

}  // namespace

std::span<const Part> quality_parts() {
  static constexpr std::array<Part, 4> parts{result_strings, crate_silences, duplicated_bodies, hand_built_json};
  return parts;
}

}  // namespace jeq_score::metrics
