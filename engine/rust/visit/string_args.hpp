#pragma once
// What text an argument will hold, and how that was found: from a string
// literal, a `let` binding of the function being walked, a package constant,
// a package function whose body is a literal, or a function whose result the
// pre-pass traced to environment reads.
#include <optional>
#include <string>
#include <unordered_map>

#include "rust/prepass/package_facts.hpp"
#include "rust/syntax/node.hpp"

namespace jeq_rust::visit {

// What one `let` bound.
struct Binding {
  enum class Kind { literal, call };
  Kind kind = Kind::literal;
  std::string text;  // the literal's value, or the called path's key (prepass::call_key)
  friend bool operator==(const Binding&, const Binding&) = default;
};
using Bindings = std::unordered_map<std::string, Binding>;

struct StringArg {
  enum class Kind { known, from_call, unresolved };
  Kind kind = Kind::unresolved;
  std::string value;  // known: the text
  std::string via;    // known: "literal", "binding", "const" or "fn"
  std::string function;  // from_call: the called function's key (prepass::call_key)

  static StringArg known(std::string value, std::string via) { return {Kind::known, std::move(value), std::move(via), {}}; }
  static StringArg from_call(std::string function) { return {Kind::from_call, {}, {}, std::move(function)}; }
  static StringArg unresolved() { return {}; }
  friend bool operator==(const StringArg&, const StringArg&) = default;
};

struct Provenance {
  std::optional<std::string> source_fn;
  std::optional<std::string> env_var;  // comma-joined names
  std::string via;                     // "literal", "binding", "const", "fn", "env" or "unresolved"
  friend bool operator==(const Provenance&, const Provenance&) = default;
};

// The text a process, variable or argument is named by ("<dynamic>" when not
// known) and how it was found.
struct SpawnTarget {
  std::string text;
  Provenance provenance;
  friend bool operator==(const SpawnTarget&, const SpawnTarget&) = default;
};

inline constexpr std::string_view dynamic_target = "<dynamic>";

// What `let name = expr;` binds: a string literal, or the name of a called
// path, looking through `.ok()`, `.into()`, `.clone()`, `.unwrap()`,
// `.to_owned()`, `.to_path_buf()`, `&`, `?` and a match's scrutinee.
// self_type stands for `Self` in a called path.
std::optional<Binding> binding_of(const syntax::Node& expr, std::string_view self_type = {});

// The name of the call whose result `let _ = expr;` throws away, through
// `.await`, `&` and `?`.
std::optional<std::string> called_name(const syntax::Node& expr);

// An argument's text through bindings, package constants and literal
// functions, looking through `.into()`, `.clone()`, `.as_str()`, `.as_ref()`,
// `.display()`, `.to_owned()`, `.to_string()`, `.to_path_buf()`, `&` and `?`.
StringArg resolve_string_arg(const syntax::Node& expr, const Bindings& bindings,
                             const prepass::PackageFacts& facts, std::string_view self_type = {});

// The target and provenance of a resolved argument; a function that reads
// the environment names its variables, sorted, once each, with ",…" when its
// list was cut short.
SpawnTarget spawn_target(const prepass::PackageFacts& facts, const StringArg& arg);

}  // namespace jeq_rust::visit
