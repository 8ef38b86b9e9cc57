#pragma once
// The walk of the pre-pass over one file, and the rules it reads values by.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rust/prepass/package_facts.hpp"
#include "rust/syntax/macro_body.hpp"
#include "rust/syntax/node.hpp"
#include "rust/syntax/tree.hpp"
#include "rust/syntax/walk.hpp"

namespace jeq_rust::prepass {

// The text an expression stands for: a string literal behind any number of
// `&`, or such a value with `.into()`, `.to_owned()` or `.to_string()` after
// it. Nothing for every other expression (parentheses and macros included).
std::optional<std::string> string_literal(const syntax::Node& expr);

// The modules whose `Command` starts a process: std's, tokio's and the async runtimes'.
bool is_process_module(std::string_view path);

// The name a path call joins the pre-pass's lists by: its last segment, or,
// when the segment before names a type (`Cfg::new`, `Self::new`), that type
// and the name, so that it joins only the functions of that type's impl
// blocks. self_type stands for `Self`; empty outside an impl.
std::string call_key(const std::vector<std::string_view>& segments, std::string_view self_type);

// Records one file's functions, aliases, string constants, calls and literal
// environment reads into the facts. Functions are free functions (also those
// inside another body) and impl methods; what a trait's default method or a
// closure does belongs to the function around it.
class Collector : public syntax::Visitor {
 public:
  // imports, when given, receives the file's plain `use` leaves by their last name.
  // macros, when given, keeps the file's macro bodies read as items.
  Collector(PackageFacts& facts, AliasMap& aliases, AliasMap* imports = nullptr,
            syntax::MacroPieces* macros = nullptr)
      : facts_(facts), aliases_(aliases), imports_(imports), macros_(macros ? macros : &own_macros_) {}

  syntax::Step enter(const syntax::Node& node) override;
  void leave(const syntax::Node& node) override;

  // keys: what the function is known by (its name, and in an impl also
  // "Type::name" and "Trait::name").
  void enter_fn(std::vector<std::string> keys, const syntax::Node& body);
  void walk_use(const syntax::Node& tree, std::vector<std::string_view>& prefix);

 private:
  void record_call(const syntax::Node& call);

  PackageFacts& facts_;
  AliasMap& aliases_;
  AliasMap* imports_;
  std::vector<std::vector<std::string>> fn_stack_;
  std::vector<syntax::Node> fn_nodes_;    // the items fn_stack_ was pushed for
  std::vector<std::string> impl_types_;  // self types of the impls being walked
  std::vector<syntax::Node> impl_nodes_;
  syntax::MacroPieces own_macros_;
  syntax::MacroPieces* macros_;
  std::unique_ptr<syntax::Parser> macro_parser_;  // made on the first macro among items
};

}  // namespace jeq_rust::prepass
