#pragma once
// The per-file fact visitor: walks one parsed file depth first in source
// order and writes that file's facts (symbols, types, calls, ...) through the
// extraction's writer. One visitor lives for one file.
//
// The walk is the syntax layer's (rust/syntax/walk.hpp): enter() is where a
// node's own facts are written before its children are walked, leave() where
// the context pushed for it is popped. dispatch.cpp picks the override for
// each node kind.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "jeq_schema/fact.hpp"
#include "jeq_schema/writer.hpp"
#include "rust/prepass/package_facts.hpp"
#include "rust/prepass/parsed_file.hpp"
#include "rust/syntax/exprs.hpp"
#include "rust/syntax/macro_body.hpp"
#include "rust/syntax/tree.hpp"
#include "rust/syntax/walk.hpp"
#include "rust/visit/string_args.hpp"

namespace jeq_rust::visit {

using CrateMap = std::unordered_map<std::string, jeq_schema::Id>;

// One record whose state the visitor's parts share; the fields are its contract.
struct FileVisitor : syntax::Visitor {
  FileVisitor(jeq_schema::Writer& out, jeq_schema::Id package, std::string path, std::string module_prefix,
              bool test_file, const CrateMap& crates, const prepass::PackageFacts& package_facts);

  // Lint silencing by a list of attributes on `from`, in the given scope
  // ("crate" for a file's inner attributes).
  void record_silencing(const jeq_schema::Id& from, const std::vector<syntax::Node>& attributes,
                        std::string_view scope);

  // Walks the whole file: its inner attributes and items.
  void walk(const prepass::ParsedFile& file);

  syntax::Step enter(const syntax::Node& node) override;
  void leave(const syntax::Node& node) override;

  bool in_test() const { return test_file || test_depth > 0; }
  // The innermost enclosing symbol, else the file.
  const jeq_schema::Id& parent() const { return scopes.empty() ? file : scopes.back(); }
  jeq_schema::Evidence evidence(const syntax::Span& span) const;

  // Items and symbols (items.cpp, symbols.cpp).
  jeq_schema::Id symbol_id(std::string_view name) const;
  // Writes the symbol node and the parent's contains edge; `body` is the
  // function block to fingerprint, or null.
  jeq_schema::Id emit_symbol_with(std::string_view name, std::string_view kind, const syntax::Span& span,
                                  const syntax::Node& body);
  syntax::Step visit_item_fn(const syntax::Node& item, bool method);
  syntax::Step visit_item_impl(const syntax::Node& item);
  syntax::Step visit_item_trait(const syntax::Node& item);
  syntax::Step visit_item_struct(const syntax::Node& item);
  syntax::Step visit_item_enum(const syntax::Node& item);
  syntax::Step visit_item_const(const syntax::Node& item);
  syntax::Step visit_item_static(const syntax::Node& item);
  syntax::Step visit_item_mod(const syntax::Node& item);
  syntax::Step visit_item_use(const syntax::Node& item);
  syntax::Step enter_type_scope(const syntax::Node& item, const jeq_schema::Id& id, std::string type_name);

  // Types, signatures, fields and unsafe code (types.cpp, signatures.cpp,
  // fields.cpp, unsafe_code.cpp).
  jeq_schema::Id type_node(const syntax::Node& ty);
  static void type_arg_edge(jeq_schema::Writer& out, const jeq_schema::Id& from, const jeq_schema::Id& to,
                            std::size_t position);
  void emit_signature(const jeq_schema::Id& symbol, const syntax::Node& fn);
  // A return type through an alias the package defines as `Result<_, String>`.
  bool names_string_error_alias(const syntax::Node& ty) const;
  void emit_fields(const jeq_schema::Id& owner, std::string_view name, const syntax::Node& fields);
  void unsafe_fn_edge(const jeq_schema::Id& symbol, const syntax::Node& fn);
  void static_mut_edge(const jeq_schema::Id& symbol, const syntax::Node& item);
  void unsafe_impl_edge(const jeq_schema::Id& symbol, const syntax::Node& impl);
  syntax::Step visit_expr_unsafe(const syntax::Node& block);
  // The capability node of a "cap:" id; nothing for any other id.
  static void declare_capability(jeq_schema::Writer& out, const jeq_schema::Id& id);

  // Calls, spawns, environment and effects (calls.cpp), bindings and
  // discards (bindings.cpp), catch-all arms and silencing (lints.cpp),
  // macros (macros.cpp); expressions.cpp sends nodes to them.
  std::optional<syntax::Step> enter_expression(const syntax::Node& node);
  syntax::Step visit_expr_call(const syntax::Node& call);
  syntax::Step visit_expr_method_call(const syntax::Node& call, const syntax::MethodCall& method);
  // A `calls` edge when `name` is a function of the package.
  void calls(std::string_view name, std::string_view full, std::string_view form);
  void effect_provenance(jeq_schema::EdgeKind kind, const jeq_schema::Id& to, std::string_view op,
                         const syntax::Span& span, const Provenance& provenance);
  StringArg resolve_string_arg(const syntax::Node& expr) const;
  // What `Self` stands for here: the innermost impl's self type or trait's name.
  std::string_view self_type() const { return types.empty() ? std::string_view{} : std::string_view(types.back()); }
  SpawnTarget spawn_target(const StringArg& arg) const;
  syntax::Step visit_local(const syntax::Node& let);
  syntax::Step visit_expr_match(const syntax::Node& match);
  void walk_macro(const syntax::Node& invocation);
  void walk_macro_items(const syntax::Node& invocation);
  // An `interpolates` edge for a print or format macro whose format string looks like JSON.
  void note_interpolation(const syntax::Node& invocation, const std::vector<syntax::Node>& args);
  // "role" = "test" in test context.
  jeq_schema::Edge with_role(jeq_schema::Edge edge) const;

  // What an item pushed for the walk of its children; leave() undoes it.
  struct Frame {
    syntax::Node node;
    bool scope = false;     // one id on scopes
    bool type = false;      // one name on types
    bool module = false;    // one name on modules
    bool test = false;      // test_depth raised by one
    bool bindings = false;  // a function body's own bindings; the outer ones wait in saved_bindings
    // A `let`'s binding, made once its initialiser has been walked: the
    // initialiser still sees the names it had before.
    std::optional<std::pair<std::string, Binding>> binds{};
  };
  void push_frame(Frame frame) { frames.push_back(std::move(frame)); }

  jeq_schema::Id package;
  std::string path;                    // the snapshot path: the file of all evidence
  jeq_schema::SharedText evidence_file;  // the same, shared by the evidence
  jeq_schema::Id file;
  std::string module_prefix;
  std::vector<std::string> modules;    // inline modules being walked, outermost first
  std::vector<jeq_schema::Id> scopes;  // enclosing fn, method, impl and trait symbols
  std::vector<std::string> types;      // impl self types and trait names being walked
  jeq_schema::Writer& out;
  const CrateMap& crates;
  prepass::AliasMap aliases;
  const prepass::PackageFacts& package_facts;
  std::size_t test_depth = 0;          // enclosing #[cfg(test)] modules
  bool test_file = false;
  std::vector<Frame> frames;
  Bindings bindings;                     // of the function body being walked
  std::vector<Bindings> saved_bindings;  // of the bodies around it
  std::unique_ptr<syntax::Parser> macro_parser;  // made on the first macro body
  syntax::MacroPieces own_macros;
  syntax::MacroPieces* macros = &own_macros;     // the file's, when walked as one
};

}  // namespace jeq_rust::visit
