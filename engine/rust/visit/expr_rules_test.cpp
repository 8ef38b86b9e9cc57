/*
 * Checks the rules that read one Rust expression, attribute or path on its own, without a file
 * visitor: string arguments and bindings, spawn targets, callee paths and their classes, lint
 * attributes, wildcard arms and format macros. Most tests walk a table of inputs with the answers
 * wanted. Where a row holds source text, it is parsed, the node under test is picked out by its
 * position, and the rule is called on it directly. Package facts, bindings and aliases are built
 * by hand, so no outcome depends on a snapshot.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "rust/syntax/tree.hpp"
#include "rust/syntax/walk.hpp"
#include "rust/visit/arms.hpp"
#include "rust/visit/call_paths.hpp"
#include "rust/visit/format_macros.hpp"
#include "rust/visit/silencing.hpp"
#include "rust/visit/string_args.hpp"

namespace jeq_rust::visit {
namespace {

using syntax::Node;

// One expression, parsed as the initialiser of a `let` in a function.
struct Expr {
  explicit Expr(const std::string& text) {
    syntax::Parser p;
    auto t = p.parse("fn f() { let __e = " + text + "; }");
    EXPECT_TRUE(t.has_value()) << text << ": " << (t ? "" : t.error());
    // A gtest EXPECT does not stop the constructor, so a snippet that fails to parse is reported
    // and then replaced by 0; the lines below can still take a tree and a node.
    if (!t) t = p.parse("fn f() { let __e = 0; }");
    // The tree moves to its member before the node is taken, since the node refers into the tree
    // and is used for as long as the Expr lives.
    tree.emplace(std::move(*t));
    const Node block = tree->root().named_child(0).field("body");
    node = block.named_child(0).field("value");
  }
  std::optional<syntax::Tree> tree;
  Node node;
};

prepass::PackageFacts facts_for_args() {
  prepass::PackageFacts f;
  f.constants = {{"GIT", "git"}, {"bin", "from-const"}};
  f.literal_fns = {{"git_path", "git"}};
  // env_fn lists PATH twice and out of order so that the joined text can be checked for sorting
  // and repeats; empty_cut is truncated without a single name.
  f.reads_env = {{"env_fn", {"PATH", "GIT", "PATH"}}, {"cut", {"A"}}, {"empty_cut", {}}};
  f.truncated = {"cut", "empty_cut"};
  return f;
}

TEST(StringArgs, ResolveThroughLiteralsBindingsConstantsAndFunctions) {
  const auto facts = facts_for_args();
  // GIT is both a binding and a constant here, to show which wins. p and q are bound to calls:
  // git_path has a known literal, so p resolves to git through fn, while which has none, so q
  // stays a call by that name.
  const Bindings bindings = {{"tool", {Binding::Kind::literal, "hg"}},
                             {"GIT", {Binding::Kind::literal, "local"}},
                             {"p", {Binding::Kind::call, "git_path"}},
                             {"q", {Binding::Kind::call, "which"}}};
  struct Case {
    std::string expr;
    StringArg want;
  };
  const std::vector<Case> cases = {
      {R"("git")", StringArg::known("git", "literal")},
      {R"("git".to_string())", StringArg::known("git", "literal")},
      {R"(&"git".as_str().clone())", StringArg::known("git", "literal")},
      {"tool", StringArg::known("hg", "binding")},
      {"GIT", StringArg::known("local", "binding")},  // a binding hides the constant
      {"&config::bin", StringArg::known("from-const", "const")},
      {"p", StringArg::known("git", "fn")},
      {"q", StringArg::from_call("which")},
      {"git_path()", StringArg::known("git", "fn")},
      {"a::b::other()?", StringArg::from_call("other")},
      {"std::env::current_exe()?.display()", StringArg::from_call("current_exe")},
      {"x.unwrap()", StringArg::unresolved()},
      {"nobody", StringArg::unresolved()},
      {"b\"git\"", StringArg::unresolved()},
      {"3", StringArg::unresolved()},
      {"(\"git\")", StringArg::unresolved()},
      {"format!(\"{}\", x)", StringArg::unresolved()},
      {"args[0].clone()", StringArg::unresolved()},
      {"s.field", StringArg::unresolved()},
      {"(f)()", StringArg::unresolved()},
  };
  for (const auto& c : cases) {
    const Expr e(c.expr);
    EXPECT_EQ(resolve_string_arg(e.node, bindings, facts), c.want) << c.expr;
  }
}

// The two rules read the same text differently. In a::b::c().ok().unwrap() the binding goes down
// to the innermost call, c, while the discarded call is the outermost method, unwrap. A literal
// binds through into() but not through to_string() or as_str(), though resolve_string_arg accepts
// those two; an awaited call binds nothing, yet fetch is still named as discarded.
TEST(StringArgs, BindingsAndDiscardedCallsLookThroughTheirOwnLists) {
  struct Case {
    std::string expr;
    std::optional<Binding> binding;
    std::optional<std::string> called;
  };
  const Binding lit{Binding::Kind::literal, "git"};
  const std::vector<Case> cases = {
      {R"("git")", lit, std::nullopt},
      {R"("git".into())", lit, "into"},
      {R"("git".to_string())", std::nullopt, "to_string"},
      {R"("git".as_str())", std::nullopt, "as_str"},
      {"3", std::nullopt, std::nullopt},
      {"tool_path()", Binding{Binding::Kind::call, "tool_path"}, "tool_path"},
      {"which(\"git\")?", Binding{Binding::Kind::call, "which"}, "which"},
      {"a::b::c().ok().unwrap()", Binding{Binding::Kind::call, "c"}, "unwrap"},
      {"&mut f().clone()", Binding{Binding::Kind::call, "f"}, "clone"},
      {"match kind { _ => 1 }", std::nullopt, std::nullopt},
      {"match load() { _ => 1 }", Binding{Binding::Kind::call, "load"}, std::nullopt},
      {"fetch().await?", std::nullopt, "fetch"},
      {"tx.send(v)", std::nullopt, "send"},
      {"v", std::nullopt, std::nullopt},
      {"{ f() }", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const Expr e(c.expr);
    EXPECT_EQ(binding_of(e.node), c.binding) << c.expr;
    EXPECT_EQ(called_name(e.node), c.called) << c.expr;
  }
}

TEST(StringArgs, SpawnTargets) {
  const auto facts = facts_for_args();
  struct Case {
    StringArg arg;
    SpawnTarget want;
  };
  // A function that reads the environment gives <dynamic> with its variables sorted and without
  // repeats: PATH, GIT, PATH becomes GIT,PATH. A truncated list ends in a comma and an ellipsis,
  // so an empty one is just those two characters. A function with no environment entry falls back
  // to fn.
  const std::vector<Case> cases = {
      {StringArg::known("git", "const"), {"git", {std::nullopt, std::nullopt, "const"}}},
      {StringArg::from_call("env_fn"), {"<dynamic>", {"env_fn", "GIT,PATH", "env"}}},
      {StringArg::from_call("cut"), {"<dynamic>", {"cut", "A,\xE2\x80\xA6", "env"}}},
      {StringArg::from_call("empty_cut"), {"<dynamic>", {"empty_cut", ",\xE2\x80\xA6", "env"}}},
      {StringArg::from_call("other"), {"<dynamic>", {"other", std::nullopt, "fn"}}},
      {StringArg::unresolved(), {"<dynamic>", {std::nullopt, std::nullopt, "unresolved"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(spawn_target(facts, c.arg), c.want) << c.arg.function;
}

TEST(CallPaths, CalleeResolutionAndClasses) {
  const prepass::AliasMap aliases = {{"Cmd", "std::process::Command"}, {"getenv", "std::env::var"}};
  struct Case {
    std::string callee;
    std::optional<std::string> path;
    std::string resolved;
    std::string bare;
    CallClass cls;
  };
  // classify looks at the path alone, so MyCommand::new is a spawn here; the check against imports
  // and own types is made later, in visit_expr_call. fs wins over net in
  // net::fs::TcpStream::connect. Generic arguments are dropped, and <T as Tr>::make keeps the
  // trait, not the type.
  const std::vector<Case> cases = {
      {"Command::new", "Command::new", "Command::new", "new", CallClass::spawn},
      {"Cmd::new", "Cmd::new", "std::process::Command::new", "new", CallClass::spawn},
      {"MyCommand::new", "MyCommand::new", "MyCommand::new", "new", CallClass::spawn},
      {"getenv", "getenv", "std::env::var", "var", CallClass::env},
      {"::std::env::var_os", "std::env::var_os", "std::env::var_os", "var_os", CallClass::env},
      {"std::env::vars", "std::env::vars", "std::env::vars", "vars", CallClass::none},
      {"env::set_var", "env::set_var", "env::set_var", "set_var", CallClass::env},
      {"std::process::abort", "std::process::abort", "std::process::abort", "abort", CallClass::exit},
      {"net::fs::TcpStream::connect", "net::fs::TcpStream::connect", "net::fs::TcpStream::connect", "connect",
       CallClass::fs},
      {"TcpStream::connect", "TcpStream::connect", "TcpStream::connect", "connect", CallClass::net},
      {"<T as Tr>::make", "Tr::make", "Tr::make", "make", CallClass::none},
      {"<T>::make", "make", "make", "make", CallClass::none},
      {"Vec::<u8>::with_capacity", "Vec::with_capacity", "Vec::with_capacity", "with_capacity", CallClass::none},
      {"load::<u8>", "load", "load", "load", CallClass::none},
      {"(f)", std::nullopt, "", "", CallClass::none},
      {"x.m", std::nullopt, "", "", CallClass::none},
  };
  for (const auto& c : cases) {
    syntax::Parser p;
    auto t = p.parse("fn f() { " + c.callee + "(); }");
    ASSERT_TRUE(t.has_value()) << c.callee;
    const Node call = t->root().named_child(0).field("body").named_child(0).named_child(0);
    ASSERT_TRUE(call.is(kind::call_expression)) << c.callee;
    const auto path = callee_path(call.field("function"));
    EXPECT_EQ(path, c.path) << c.callee;
    // Without a path there is nothing to resolve; the empty strings and the class in such a row
    // are fillers and are not compared.
    if (!path) continue;
    const auto r = resolve_path(*path, aliases);
    EXPECT_EQ(r.path, c.resolved) << c.callee;
    EXPECT_EQ(r.bare, c.bare) << c.callee;
    EXPECT_EQ(classify(r.path), c.cls) << c.callee;
  }
  for (const std::string_view net : {"reqwest::get", "hyper::Client::new", "ureq::get", "std::net::UdpSocket::bind"})
    EXPECT_TRUE(is_net_path(net)) << net;
  EXPECT_FALSE(is_net_path("tcpstream::x"));
}

TEST(Silencing, FormsLintsAndReasons) {
  struct Case {
    std::string attr;
    std::optional<std::vector<std::string>> lints;
    bool documented = false;
  };
  using V = std::vector<std::string>;
  // nullopt means the attribute is not taken as silencing, which differs from an empty list:
  // #[allow] is a silencing form that names no lint. Names end at the first item that is not a
  // plain path, so foo(bar), baz gives foo alone and a leading string gives none.
  const std::vector<Case> cases = {
      {"#[allow(dead_code)]", V{"dead_code"}},
      {"#[allow(unused_imports, dead_code)]", V{"unused_imports", "dead_code"}},
      {"#[allow(clippy::too_many_lines)]", V{"clippy::too_many_lines"}},
      {"#[expect(dead_code, reason = \"kept\")]", V{"dead_code"}, true},
      {"#[allow(dead_code, unused, reason = \"x\", more)]", V{"dead_code", "unused"}, true},
      {"#[allow(reason, dead_code)]", V{"dead_code"}, true},
      {"#[allow(foo(bar), baz)]", V{"foo"}},
      {"#[allow(\"lit\", x)]", V{}},
      {"#[allow]", V{}},
      {"#[allow = \"x\"]", V{}},
      {"#[deny(warnings)]", std::nullopt},
      {"#[cfg_attr(test, allow(dead_code))]", std::nullopt},
      {"#[::allow(dead_code)]", std::nullopt},
      {"#[clippy::allow(x)]", std::nullopt},
  };
  for (const auto& c : cases) {
    syntax::Parser p;
    auto t = p.parse(c.attr + "\nfn f() {}");
    ASSERT_TRUE(t.has_value()) << c.attr;
    const auto s = silencing_of(t->root().named_child(0));
    // Has to be an ASSERT: once s is known to have a value, this is what makes *c.lints below
    // valid.
    ASSERT_EQ(s.has_value(), c.lints.has_value()) << c.attr;
    if (!s) continue;
    EXPECT_EQ(s->lints, *c.lints) << c.attr;
    EXPECT_EQ(s->documented, c.documented) << c.attr;
  }
  EXPECT_EQ(breadth_of("clippy::all"), "broad");
  EXPECT_EQ(breadth_of("warnings"), "broad");
  EXPECT_EQ(breadth_of("all"), "broad");
  EXPECT_EQ(breadth_of("clippy::pedantic"), "named");
  EXPECT_EQ(breadth_of("unused"), "named");
}

TEST(DefaultArms, FirstWildcardAndEmptyBodies) {
  struct Case {
    std::string match;
    std::optional<std::size_t> arms;
    bool empty = false;
  };
  // arms counts the whole match, but emptiness is judged on the first _ arm: _ if ready => (), _
  // => 1 gives 2 and true. A guard does not matter, whereas (_), _ | _ and a named catch-all are
  // no wildcards. Nested empty blocks still do nothing; { (); } holds a statement and does not
  // qualify.
  const std::vector<Case> cases = {
      {"match x { A => 1, _ => {} }", 2, true},
      {"match x { A => 1, _ => unreachable!() }", 2, false},
      {"match x { _ if ready => (), _ => 1 }", 2, true},
      {"match x { A => 1, other => {} }", std::nullopt},
      {"match x { (_) => 1, _ | _ => 2, .. => 3 }", std::nullopt},
      {"match x { _ => { () } }", 1, true},
      {"match x { _ => { {} } }", 1, true},
      {"match x { _ => 'l: {} }", 1, true},
      {"match x { _ => { (); } }", 1, false},
      {"match x { _ => unsafe {} }", 1, false},
      {"match x { _ => None }", 1, false},
      {"match x { _ => continue }", 1, false},
  };
  for (const auto& c : cases) {
    const Expr e(c.match);
    const auto d = default_arm(e.node);
    ASSERT_EQ(d.has_value(), c.arms.has_value()) << c.match;
    if (!d) continue;
    EXPECT_EQ(d->arms, *c.arms) << c.match;
    EXPECT_EQ(does_nothing(d->arm.field("value")), c.empty) << c.match;
  }
}

TEST(FormatMacros, FamilyAndStructuredText) {
  EXPECT_EQ(format_string_index("println"), 0u);
  EXPECT_EQ(format_string_index("format"), 0u);
  EXPECT_EQ(format_string_index("writeln"), 1u);
  EXPECT_EQ(format_string_index("panic"), std::nullopt);
  EXPECT_TRUE(skipped_macro("matches"));
  EXPECT_FALSE(skipped_macro("vec"));
  EXPECT_TRUE(looks_structured(R"({{"id":{}}})"));
  // One space between the key's closing quote and the colon is accepted, two are not.
  EXPECT_TRUE(looks_structured(R"({"id" : 1})"));
  EXPECT_FALSE(looks_structured(R"({"id"  : 1})"));
  EXPECT_FALSE(looks_structured("id: {}"));
}

}  // namespace
}  // namespace jeq_rust::visit
