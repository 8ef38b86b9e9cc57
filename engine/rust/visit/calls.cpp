// Calls of the package's functions, spawned processes and their arguments,
// environment reads and writes, exits, file-system and network use.
#include "rust/syntax/attrs.hpp"
#include "rust/visit/call_paths.hpp"
#include "rust/visit/file_visitor.hpp"

namespace jeq_rust::visit {

using jeq_schema::Edge;
using jeq_schema::EdgeKind;
using jeq_schema::Id;
using jeq_schema::NodeKind;
using syntax::Node;
using syntax::Step;

namespace {

const Id& exec_cap() {
  static const Id id = Id::capability("exec");
  return id;
}

// A call's span: from its first outer attribute, else its callee, to its closing parenthesis.
syntax::Span call_span(const Node& call) {
  Node first = call;
  const Node p = call.parent();
  // Attributes before a call statement are siblings of the statement, not of the call inside it,
  // so the search for them must begin at the statement. The end stays the call's own, which leaves
  // out the semicolon.
  if (p.is(kind::expression_statement) && p.named_count() && p.named_child(0) == call) first = p;
  return {syntax::item_span(first).start, call.end()};
}

}  // namespace

// Matches by bare name only, so x.load() and a::b::load() both count once the package defines some
// load, and the edge is marked as inferred. An empty name, or one the package does not define,
// writes nothing.
void FileVisitor::calls(std::string_view name, std::string_view full, std::string_view form) {
  if (name.empty() || !package_facts.defined.contains(name)) return;
  const Id target = Id::external(name);
  out.node(jeq_schema::Node(target, NodeKind::External).attr("name", name));
  Edge edge = Edge(EdgeKind::Calls, parent(), target).attr("form", form).inferred("name");
  if (full != name) edge = std::move(edge).attr("path", full);
  out.edge(with_role(std::move(edge)));
}

void FileVisitor::effect_provenance(EdgeKind kind, const Id& to, std::string_view op, const syntax::Span& span,
                                    const Provenance& provenance) {
  declare_capability(out, to);
  Edge edge = Edge(kind, parent(), to).attr("op", op).evidence(evidence(span));
  // "literal" leaves the edge without a via, "binding" and "fn" mark it as inferred, and what
  // remains, such as "const", "env" or "unresolved", is a plain attribute that does not mark the
  // edge inferred.
  const std::string& via = provenance.via;
  // A package constant's value is as fixed as the literal it was read from.
  if (via == "binding" || via == "fn")
    edge = std::move(edge).inferred(via);
  else if (via != "literal")
    edge = std::move(edge).attr("via", via);
  if (provenance.source_fn) edge = std::move(edge).attr("source_fn", *provenance.source_fn);
  if (provenance.env_var) edge = std::move(edge).attr("env_var", *provenance.env_var);
  out.edge(with_role(std::move(edge)));
}

StringArg FileVisitor::resolve_string_arg(const Node& expr) const {
  // The visit:: qualifier is needed: inside the class the unqualified name finds this member, not
  // the free function that does the work.
  return visit::resolve_string_arg(expr, bindings, package_facts, self_type());
}

SpawnTarget FileVisitor::spawn_target(const StringArg& arg) const { return visit::spawn_target(package_facts, arg); }

Step FileVisitor::visit_expr_call(const Node& call) {
  const auto callee = callee_path(call.field("function"));
  if (!callee) return Step::into;
  const ResolvedPath r = resolve_path(*callee, aliases);
  calls(r.bare, r.path, "path");
  CallClass cls = classify(r.path);
  // classify sees only the path, so MyCommand::new also arrives here as a spawn. The file's
  // imports, the crate names and the package's own types then decide whether it stays one; if not,
  // only the calls edge above can remain.
  if (cls == CallClass::spawn) {
    static const prepass::AliasMap no_imports;
    const auto imports = package_facts.imports.find(path);
    const auto is_crate = [this](std::string_view name) { return crates.contains(std::string(name)); };
    if (!names_process_command(r.path, r.path != *callee,
                               imports == package_facts.imports.end() ? no_imports : imports->second, is_crate,
                               package_facts.types))
      cls = CallClass::none;
  }
  const syntax::Span span = call_span(call);
  switch (cls) {
    case CallClass::spawn:
    case CallClass::env: {
      const auto args = syntax::call_arguments(call);
      const StringArg arg = args.empty() ? StringArg::unresolved() : resolve_string_arg(args[0]);
      const SpawnTarget t = spawn_target(arg);
      const bool spawn = cls == CallClass::spawn;
      const Id target = spawn ? Id::process(t.text) : Id::env_var(t.text);
      out.node(jeq_schema::Node(target, spawn ? NodeKind::Process : NodeKind::EnvVar).attr("name", t.text));
      // Setting and removing a variable are classed as env too, so they are written as ReadsEnv,
      // with the operation kept in op.
      effect_provenance(spawn ? EdgeKind::Spawns : EdgeKind::ReadsEnv, target, r.path, span, t.provenance);
      break;
    }
    case CallClass::exit:
      effect_provenance(EdgeKind::EffectExec, exec_cap(), r.path, span, {std::nullopt, std::nullopt, "literal"});
      break;
    case CallClass::fs:
      effect_provenance(EdgeKind::EffectFs, Id::capability("fs"), r.path, span, {std::nullopt, std::nullopt, "literal"});
      break;
    case CallClass::net:
      effect_provenance(EdgeKind::EffectNet, Id::capability("net"), r.path, span,
                        {std::nullopt, std::nullopt, "literal"});
      break;
    case CallClass::none:
      break;
  }
  return Step::into;
}

Step FileVisitor::visit_expr_method_call(const Node& call, const syntax::MethodCall& method) {
  const std::string_view m = method.method;
  calls(m, m, "method");
  if (m != "arg" && m != "args") return Step::into;
  // One edge per argument, so args(["a", "b"]) gives a single unresolved one, and a call without
  // arguments declares no capability. The receiver's type is not checked.
  for (const Node& arg : syntax::call_arguments(call)) {
    const SpawnTarget t = spawn_target(resolve_string_arg(arg));
    declare_capability(out, exec_cap());
    Edge edge = Edge(EdgeKind::SpawnArg, parent(), exec_cap()).attr("via", t.provenance.via).evidence(evidence(call.span()));
    // The text is kept for literals only; one that came through a binding, constant or function
    // shows just its via.
    if (t.provenance.via == "literal") edge = std::move(edge).attr("value", t.text);
    out.edge(with_role(std::move(edge)));
  }
  return Step::into;
}

}  // namespace jeq_rust::visit
