/*
 * Traces an expression back to the text it holds, or to the call that produces it. binding_of
 * records what a `let` gives a name; resolve_string_arg looks names up in those bindings, then in
 * the package constants, and turns a call into known text when the package has a literal function
 * of that name. spawn_target renders the outcome with its provenance. The tracing functions
 * recurse inward through wrapper expressions and give up on shapes they do not know.
 */
#include "rust/visit/string_args.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "rust/prepass/collector.hpp"
#include "rust/syntax/exprs.hpp"
#include "rust/syntax/strings.hpp"

namespace jeq_rust::visit {

using syntax::Node;

namespace {

bool one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool is_string(const Node& n) { return n.is(kind::string_literal) || n.is(kind::raw_string_literal); }

// Every literal kind tree-sitter has, strings included.
bool is_literal(const Node& n) {
  return is_string(n) || n.is(kind::char_literal) || n.is(kind::integer_literal) || n.is(kind::float_literal) ||
         n.is(kind::boolean_literal) || (n.is(kind::negative_literal));
}

// The last segment of a path call's callee, as written; with a self type,
// the pre-pass's key of the call (prepass::call_key) instead.
std::optional<std::string> called_path_name(const Node& call, const std::string_view* self_type = nullptr) {
  // Method calls are refused here, so callers deal with them first.
  if (!call.is(kind::call_expression) || syntax::method_call(call)) return std::nullopt;
  const auto segments = syntax::path_segments(call.field("function"));
  if (!segments || segments->empty()) return std::nullopt;
  // A null pointer, not an empty self type, selects the bare name: called_name passes none, while
  // binding_of and resolve_string_arg pass theirs even when it is empty.
  if (self_type) return prepass::call_key(*segments, *self_type);
  return std::string(segments->back());
}

// `&e`, `&mut e` and `e?` stand for e.
Node through_ref_and_try(const Node& e) {
  // A null node means that the expression is not such a wrapper; callers test for it and move on.
  if (e.is(kind::reference_expression)) return e.field("value");
  if (e.is(kind::try_expression)) return e.named_count() ? e.named_child(0) : Node{};
  return {};
}

// f: a call key; literal functions are known by their bare name.
StringArg from_function(const std::string& f, const prepass::PackageFacts& facts) {
  // A key such as `A::f` is looked up as `f`, but the unresolved result keeps the whole key, which
  // spawn_target needs to find the function's environment reads.
  const auto cut = f.rfind("::");
  const auto it = facts.literal_fns.find(cut == std::string::npos ? f : f.substr(cut + 2));
  if (it != facts.literal_fns.end()) return StringArg::known(it->second, "fn");
  return StringArg::from_call(f);
}

}  // namespace

std::optional<Binding> binding_of(const Node& expr, std::string_view self_type) {
  if (is_string(expr)) {
    auto v = syntax::string_value(expr);
    if (!v) return std::nullopt;
    return Binding{Binding::Kind::literal, std::move(*v)};
  }
  if (is_literal(expr)) return std::nullopt;
  if (expr.is(kind::call_expression)) {
    if (const auto m = syntax::method_call(expr)) {
      // This list differs from the one in resolve_string_arg: `ok` and `unwrap` pass here,
      // `as_str` and `to_string` do not. `cmd().unwrap().clone()` is peeled from the right down to
      // the call of `cmd`.
      if (one_of(m->method, {"ok", "into", "clone", "unwrap", "to_owned", "to_path_buf"}))
        return binding_of(m->receiver, self_type);
      return std::nullopt;
    }
    if (auto name = called_path_name(expr, &self_type)) return Binding{Binding::Kind::call, std::move(*name)};
    return std::nullopt;
  }
  if (const Node inner = through_ref_and_try(expr)) return binding_of(inner, self_type);
  // Only the scrutinee is followed; the arms play no part in the binding.
  if (expr.is(kind::match_expression)) return binding_of(expr.field("value"), self_type);
  return std::nullopt;
}

std::optional<std::string> called_name(const Node& expr) {
  if (expr.is(kind::call_expression)) {
    // A method call ends the search with its own name: `tx.send(1).await?` is unwrapped from `?`
    // to `.await` to `send`, and the receiver is not examined.
    if (const auto m = syntax::method_call(expr)) return std::string(m->method);
    return called_path_name(expr);
  }
  if (expr.is(kind::await_expression)) return expr.named_count() ? called_name(expr.named_child(0)) : std::nullopt;
  if (const Node inner = through_ref_and_try(expr)) return called_name(inner);
  return std::nullopt;
}

StringArg resolve_string_arg(const Node& expr, const Bindings& bindings, const prepass::PackageFacts& facts,
                             std::string_view self_type) {
  if (is_string(expr)) {
    auto v = syntax::string_value(expr);
    return v ? StringArg::known(std::move(*v), "literal") : StringArg::unresolved();
  }
  if (is_literal(expr)) return StringArg::unresolved();
  if (expr.is(kind::call_expression)) {
    if (const auto m = syntax::method_call(expr)) {
      if (one_of(m->method, {"into", "clone", "as_str", "as_ref", "display", "to_owned", "to_string", "to_path_buf"}))
        return resolve_string_arg(m->receiver, bindings, facts, self_type);
      return StringArg::unresolved();
    }
    if (auto f = called_path_name(expr, &self_type)) return from_function(*f, facts);
    return StringArg::unresolved();
  }
  if (expr.is(kind::identifier) || expr.is(kind::scoped_identifier) || expr.is(kind::self) || expr.is(kind::generic_function)) {
    const auto segments = syntax::path_segments(expr);
    if (!segments || segments->empty()) return StringArg::unresolved();
    // Only the last segment is looked up, so `cfg::NAME` is found as `NAME`.
    const std::string n(segments->back());
    // Bindings come before constants, so a local name hides a constant of the same name, even when
    // the binding leads only to an unresolved call.
    if (const auto b = bindings.find(n); b != bindings.end()) {
      if (b->second.kind == Binding::Kind::literal) return StringArg::known(b->second.text, "binding");
      return from_function(b->second.text, facts);
    }
    if (const auto c = facts.constants.find(n); c != facts.constants.end()) return StringArg::known(c->second, "const");
    return StringArg::unresolved();
  }
  if (const Node inner = through_ref_and_try(expr)) return resolve_string_arg(inner, bindings, facts, self_type);
  return StringArg::unresolved();
}

SpawnTarget spawn_target(const prepass::PackageFacts& facts, const StringArg& arg) {
  switch (arg.kind) {
    case StringArg::Kind::known:
      return {arg.value, {std::nullopt, std::nullopt, arg.via}};
    case StringArg::Kind::from_call: {
      std::string env;
      if (const auto it = facts.reads_env.find(arg.function); it != facts.reads_env.end()) {
        // A copy, because the facts are const and the names must be sorted before `unique`, which
        // drops only neighbouring duplicates. `B`, `A`, `B` gives `A,B`, and `A,B,…` when the list
        // was cut short.
        std::vector<std::string> names = it->second;
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        for (const auto& n : names) {
          if (!env.empty()) env += ',';
          env += n;
        }
        if (facts.truncated.contains(arg.function)) env += ",\xE2\x80\xA6";  // U+2026
      }
      // A function with no recorded variable names is reported as a plain call, via "fn".
      if (!env.empty()) return {std::string(dynamic_target), {arg.function, std::move(env), "env"}};
      return {std::string(dynamic_target), {arg.function, std::nullopt, "fn"}};
    }
    case StringArg::Kind::unresolved:
      break;
  }
  return {std::string(dynamic_target), {std::nullopt, std::nullopt, "unresolved"}};
}

}  // namespace jeq_rust::visit
