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

// texts[0] the functions of the findings, which count outside test files.
void read_result_strings(const Frame& frame, std::size_t block, Share& out) {
  each_edge_in(frame, block, EdgeKind::Returns, false, [&](const Edge& edge) {
    // "error" names the error type of a Result alias the extractor saw through.
    if (returns_string_error(strip_all(edge.to.text(), "type:")) || attr(edge, "error") == "String") {
      out.found[0].push_back(found(std::string_view("returns Result<_, String>"), edge));
      out.texts[0].push_back(edge.from.text());
    }
  });
}

void join_result_strings(const Frame& frame, Shares shares, Measures& out) {
  const auto outside_tests = [&](std::string_view function) { return !frame.in_test_file(function); };
  out.insert_or_assign("result-string-density", density(frame, joined(frame, shares, 0, 0, outside_tests)));
}

// A crate-level suppression counts wherever it stands, test code included.
void read_crate_silences(const Frame& frame, std::size_t block, Share& out) {
  each_edge_in(frame, block, EdgeKind::Silences, false, [&](const Edge& edge) {
    if (attr(edge, "scope") != "crate") return;
    // Named as written: `#![expect(...)]` is no allow.
    const std::string_view form = attr(edge, "form") == "expect" ? "expect" : "allow";
    if (attr(edge, "breadth") == "broad")
      out.found[0].push_back(found(fmt::format("crate-wide {}({})", form, attr(edge, "lint")), edge));
    // The extractor writes "documented" only for a suppression that gives a reason.
    if (!has_attr(edge.attrs, "documented"))
      out.found[1].push_back(found(fmt::format("{}({}) with no reason", form, attr(edge, "lint")), edge));
  });
}

void join_crate_silences(const Frame& frame, Shares shares, Measures& out) {
  out.insert_or_assign("broad-lint-silencing", density(frame, joined(frame, shares, 0)));
  out.insert_or_assign("undocumented-suppressions", density(frame, joined(frame, shares, 1)));
}

// The block's nodes with a text body: texts[0] the bodies, texts[1] the
// ids, counts the bodies' hashes.
void read_bodies(const Frame& frame, std::size_t block, Share& out) {
  const auto& nodes = frame.stream.nodes.blocks();
  if (block >= nodes.size()) return;
  for (const auto& node : nodes[block]) {
    const auto body = node.attrs.find("body");
    if (body == node.attrs.end() || !body->second.is_string()) continue;
    out.texts[0].push_back(body->second.text());
    out.texts[1].push_back(node.id.text());
    out.counts.push_back(std::hash<std::string_view>{}(body->second.text()));
  }
}

// Groups come in the stream order of their first member, copies within a
// group in stream order, so the findings shown first are the same every run.
void join_bodies(const Frame& frame, Shares shares, Measures& out) {
  KeyedMap<std::size_t> group_of;
  std::vector<std::vector<std::string_view>> groups;
  for (const Share& share : shares)
    for (std::size_t i = 0; i < share.texts[0].size(); ++i) {
      if (frame.in_test_file(share.texts[1][i])) continue;
      const Keyed body{std::size_t(share.counts[i]), share.texts[0][i]};
      const auto [it, fresh] = group_of.try_emplace(body, groups.size());
      if (fresh) groups.emplace_back();
      groups[it->second].push_back(share.texts[1][i]);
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

void read_hand_built_json(const Frame& frame, std::size_t block, Share& out) {
  each_edge_in(frame, block, EdgeKind::Interpolates, true, [&](const Edge& edge) {
    out.found[0].push_back(found(fmt::format("{}! builds the object", attr(edge, "via")), edge));
  });
}

void join_hand_built_json(const Frame& frame, Shares shares, Measures& out) {
  out.insert_or_assign("hand-built-json", density(frame, joined(frame, shares, 0)));
}

}  // namespace

std::span<const Part> quality_parts() {
  static constexpr std::array<Part, 4> parts{
      Part{read_result_strings, join_result_strings}, Part{read_crate_silences, join_crate_silences},
      Part{read_bodies, join_bodies}, Part{read_hand_built_json, join_hand_built_json}};
  return parts;
}

}  // namespace jeq_score::metrics
