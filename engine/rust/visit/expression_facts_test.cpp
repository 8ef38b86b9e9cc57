/*
 * Runs the whole extractor on small packages given as text and checks the fact lines about
 * behaviour: spawned processes, environment reads, effects, calls, discards, silenced lints,
 * wildcard arms and interpolating macros. extract turns source into output lines, behaviour keeps
 * those of interest, and check looks in them for sets of needles in order, plus needles that must
 * be missing. Most tests are tables of named cases fed to check; the worked example compares its
 * lines exactly, and a few tests read lines by hand. Needles are pieces of the JSON as printed, so
 * they depend on its key order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jeq_vfs/vfs.hpp"
#include "jeq_rust/run.hpp"
#include "rust/visit/visitor_test_util.hpp"

namespace jeq_rust::visit {
namespace {

// The fact lines of a one-package snapshot (package "app", crate root src/main.rs).
std::vector<std::string> extract(const std::string& main_rs, const std::vector<std::pair<std::string, std::string>>& more = {}) {
  // Each call builds a new snapshot with its own manifest, so cases share no state. The package
  // name app is what puts sym:app:: at the front of the symbols expected below, and files passed
  // in more are added beside src/main.rs.
  jeq_vfs::Vfs snap(".");
  snap.insert("Cargo.toml", "[package]\nname = \"app\"\nversion = \"0.1.0\"\n");
  snap.insert("src/main.rs", main_rs);
  for (const auto& [path, text] : more) snap.insert(path, text);
  std::string out;
  const auto stats = extract::run(snap, out);
  // Neither this nor the next check ends the function: after a failed run the lines written so far
  // are still returned, and the caller's own expectations then show what is lacking. Only the
  // first of the listed failures is printed.
  EXPECT_TRUE(stats.has_value());
  if (stats && !stats->failures.empty()) ADD_FAILURE() << stats->failures.front();
  return testing::split_lines(out);
}

// The lines about what the code does, leaving out the structure of files, symbols and types.
std::vector<std::string> behaviour(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) {
    // Keys are matched with their quotes, so "calls" is found as a whole JSON string and not
    // inside another word. "effect_ has no closing quote and so covers the fs, net and exec
    // effects. The ext: key asks for an id field, so it keeps external nodes; edges to them stay
    // only by their kind.
    bool keep = false;
    for (const char* k : {"\"calls\"", "\"spawn_arg\"", "\"spawns\"", "\"reads_env\"", "\"effect_", "\"discards\"",
                          "\"silences\"", "\"default_arm\"", "\"interpolates\"", "\"process\"", "\"env_var\"",
                          "\"capability\"", "\"id\":\"ext:"})
      keep = keep || l.find(k) != std::string::npos;
    if (keep && l.find("\"unsafe\"") == std::string::npos) out.push_back(l);
  }
  return out;
}

TEST(ExpressionFacts, WorkedExampleLineForLine) {
  // Facts come in the order of the walk, outer nodes before inner ones. arg is the method call
  // around Command::new, so its spawn_arg is written first, and the let _ gives its discards
  // before the remove_file call inside it gives its effect.
  const auto lines = behaviour(extract(R"(use std::process::Command;

fn run(p: &str) -> std::io::Result<()> {
    let tool = "git";
    Command::new(tool).arg("status").spawn()?;
    let home = std::env::var("HOME").unwrap();
    std::fs::write(home, "x")?;
    let _ = std::fs::remove_file(p);
    Ok(())
}
)"));
  // Lines count from 1 and columns from 0, with the end just past the last character:
  // Command::new(tool) takes 4 to 22 and the chain with .arg("status") reaches 36, while spawn()
  // and the question mark are outside both. The cap:fs node appears once, so the second fs effect
  // has no new node before it. HOME is a literal and carries neither via nor confidence; git came
  // through a binding and carries both.
  const std::vector<std::string> want = {
      R"({"t":"node","id":"ext:std","kind":"external","attrs":{"name":"std"}})",
      R"({"t":"node","id":"cap:exec","kind":"capability","attrs":{"name":"exec"}})",
      R"({"t":"edge","kind":"spawn_arg","from":"sym:app::run","to":"cap:exec","ev":[{"file":"src/main.rs","line":[5,5],"col":[4,36],"extractor":"rust"}],"attrs":{"value":"status","via":"literal"}})",
      R"({"t":"node","id":"proc:git","kind":"process","attrs":{"name":"git"}})",
      R"({"t":"edge","kind":"spawns","from":"sym:app::run","to":"proc:git","ev":[{"file":"src/main.rs","line":[5,5],"col":[4,22],"extractor":"rust"}],"confidence":"inferred","attrs":{"op":"Command::new","via":"binding"}})",
      R"({"t":"node","id":"env:HOME","kind":"env_var","attrs":{"name":"HOME"}})",
      R"({"t":"edge","kind":"reads_env","from":"sym:app::run","to":"env:HOME","ev":[{"file":"src/main.rs","line":[6,6],"col":[15,36],"extractor":"rust"}],"attrs":{"op":"std::env::var"}})",
      R"({"t":"node","id":"cap:fs","kind":"capability","attrs":{"name":"fs"}})",
      R"({"t":"edge","kind":"effect_fs","from":"sym:app::run","to":"cap:fs","ev":[{"file":"src/main.rs","line":[7,7],"col":[4,29],"extractor":"rust"}],"attrs":{"op":"std::fs::write"}})",
      R"({"t":"node","id":"ext:remove_file","kind":"external","attrs":{"name":"remove_file"}})",
      R"({"t":"edge","kind":"discards","from":"sym:app::run","to":"ext:remove_file","ev":[{"file":"src/main.rs","line":[8,8],"col":[4,36],"extractor":"rust"}]})",
      R"({"t":"edge","kind":"effect_fs","from":"sym:app::run","to":"cap:fs","ev":[{"file":"src/main.rs","line":[8,8],"col":[12,35],"extractor":"rust"}],"attrs":{"op":"std::fs::remove_file"}})",
  };
  EXPECT_EQ(lines, want);
}

// One table row. It lists only the lines that matter to it: check passes over others, so a fact
// that must not appear has to be named in absent.
struct Case {
  std::string name;
  std::string source;
  std::vector<std::vector<std::string>> lines;  // each: the needles one line holds, in this order of lines
  std::vector<std::string> absent = {};         // needles no line holds
};

// Each wanted line matches a later line than the one before it.
void check(const Case& c, const std::vector<std::pair<std::string, std::string>>& more = {}) {
  const auto lines = behaviour(extract(c.source, more));
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  // Shared by the needle sets and never reset, which is what enforces their order. The step after
  // a match moves past the matched line, so one line cannot serve two sets. Once a set is not
  // found the index is at the end, and the sets after it fail too.
  std::size_t from = 0;
  for (const auto& needles : c.lines) {
    bool found = false;
    for (; from < lines.size() && !found; ++from) {
      bool hit = true;
      for (const auto& n : needles) hit = hit && lines[from].find(n) != std::string::npos;
      found = hit;
    }
    EXPECT_TRUE(found) << c.name << ": no line after the previous one holds " << ::testing::PrintToString(needles)
                       << "\n" << all;
  }
  // Searched in the lines behaviour kept, not in the full output: a needle for a kind that
  // behaviour filters out would pass whatever the extractor wrote.
  for (const auto& n : c.absent) EXPECT_EQ(all.find(n), std::string::npos) << c.name << ": " << n << "\n" << all;
}

// The truncated row reaches nine variables and expects eight and an ellipsis. G is the one left
// out although it sorts before GIT, so the list is cut in the order it is gathered and sorted
// afterwards.
TEST(ExpressionFacts, SpawnsAndTheirProvenance) {
  const std::string head = "use std::process::Command;\n";
  // A value known from a literal or a constant is written without confidence, one through a
  // binding or a literal-returning function as inferred. When the text is not known the target is
  // proc:<dynamic> and via tells why: env names the variables read by source_fn, fn stands for a
  // function without such reads, and unresolved for an argument that could not be traced. A let
  // with a written type records no binding, so bin stays unresolved.
  const std::vector<Case> cases = {
      {"literal", "fn r() { Command::new(\"git\"); }",
       {{R"("spawns")", R"("to":"proc:git")", R"("attrs":{"op":"Command::new"}})"}}, {"confidence", "\"via\""}},
      {"const is proven", "const GIT: &str = \"git\";\nfn r() { Command::new(GIT); }",
       {{R"("spawns")", R"("proc:git")", R"("attrs":{"op":"Command::new","via":"const"})"}}, {"confidence"}},
      {"static is proven", "static GIT: &str = \"git\";\nfn r() { std::env::var(GIT); }",
       {{R"("reads_env")", R"("env:git")", R"("attrs":{"op":"std::env::var","via":"const"})"}}, {"confidence"}},
      {"binding hides const", "const GIT: &str = \"git\";\nfn r() { let GIT = \"hg\"; Command::new(GIT); }",
       {{R"("spawns")", R"("proc:hg")", R"("via":"binding")"}}, {"proc:git"}},
      {"typed let binds nothing", "fn r() { let bin: &str = \"git\"; Command::new(bin); }",
       {{R"("spawns")", R"("to":"proc:<dynamic>")", R"("via":"unresolved")"}}, {"confidence"}},
      {"literal fn", "fn git_path() -> &'static str { \"git\" }\nfn r() { Command::new(git_path()); }",
       {{R"("spawns")", R"("proc:git")", R"("confidence":"inferred")", R"("via":"fn")"}}},
      {"env fn",
       "fn git_path() -> String { std::env::var(\"PATH\").ok(); std::env::var(\"GIT\").unwrap() }\n"
       "fn r() { Command::new(git_path()); }",
       {{R"("spawns")", R"("proc:<dynamic>")", R"("env_var":"GIT,PATH")", R"("source_fn":"git_path")",
         R"("via":"env")"}},
       {"\"confidence\":\"inferred\",\"attrs\":{\"env_var\""}},
      {"env fn truncated",
       "fn git_path() -> String { std::env::var(\"GIT\"); std::env::var(\"PATH\"); a(); b(); c(); d(); e(); f(); g(); String::new() }\n"
       "fn a() { std::env::var(\"A\"); } fn b() { std::env::var(\"B\"); } fn c() { std::env::var(\"C\"); }\n"
       "fn d() { std::env::var(\"D\"); } fn e() { std::env::var(\"E\"); } fn f() { std::env::var(\"F\"); }\n"
       "fn g() { std::env::var(\"G\"); }\n"
       "fn r() { Command::new(git_path()); }",
       {{R"("spawns")", R"("env_var":"A,B,C,D,E,F,GIT,PATH,)" "\xE2\x80\xA6" R"(")"}}},
      {"other fn", "fn other() -> String { String::new() }\nfn r() { Command::new(other()); }",
       {{R"("spawns")", R"("proc:<dynamic>")", R"("confidence":"inferred")", R"("source_fn":"other")",
         R"("via":"fn")"}}},
      {"no argument", "fn r() { Command::new(); }", {{R"("spawns")", R"("proc:<dynamic>")", R"("via":"unresolved")"}}},
      {"indexed", "fn r(args: Vec<String>) { Command::new(args[0].clone()); }",
       {{R"("spawns")", R"("proc:<dynamic>")", R"("via":"unresolved")"}}},
      {"any Command::new", "fn r() { MyCommand::new(\"x\"); }", {{R"("spawns")", R"("proc:x")"}}},
      {"alias", "use std::process::Command as Cmd;\nfn r() { Cmd::new(\"ls\"); }",
       {{R"("spawns")", R"("proc:ls")", R"("op":"std::process::Command::new")"}}},
      {"argument via", "fn r(n: u8, x: Command) { x.arg(format!(\"--n={}\", n)); x.args([\"a\", \"b\"]); }",
       {{R"("spawn_arg")", R"("attrs":{"via":"unresolved"})"}}, {"\"value\""}},
  };
  for (const auto& c : cases) check({c.name, head + c.source, c.lines, c.absent});
}

// Command::new starts a process when it names a process module's Command, or nothing known.
TEST(ExpressionFacts, SpawnsOnlyForProcessCommands) {
  // A crate type called Command with its own new. Adding it to a row makes the bare name known, so
  // an import that leads to a process module is needed to turn that name into a spawn.
  const std::string builder = "pub struct Command;\nimpl Command { pub fn new(_: &str) -> Self { Command } }\n";
  // Each row pairs a case with further files, as the type that rules out a spawn may be defined
  // elsewhere: PreparedCommand in src/p.rs stops the spawn in main.rs although nothing imports it.
  // Rows that expect no spawn leave lines empty and rely on absent. An import decides by its
  // source path, not its local name, so clap's Command called App gives nothing while
  // async_process's Command called A does.
  const std::vector<std::pair<Case, std::vector<std::pair<std::string, std::string>>>> cases = {
      {{"std path", "fn r() { std::process::Command::new(\"git\"); }", {{R"("spawns")", R"("proc:git")"}}}, {}},
      {{"tokio path", "fn r() { tokio::process::Command::new(\"git\"); }", {{R"("spawns")", R"("proc:git")"}}}, {}},
      {{"own type of the crate", builder + "fn r() { Command::new(\"app\"); }", {}, {"spawns", "proc:"}}, {}},
      {{"own type through crate::", "mod b;\nfn r() { crate::b::Command::new(\"app\"); }", {}, {"spawns"}},
       {{"src/b.rs", builder}}},
      {{"own type defined in another file", "mod p;\nfn r() { PreparedCommand::new(\"x\"); }", {}, {"spawns"}},
       {{"src/p.rs", "pub struct PreparedCommand;"}}},
      {{"imported std command beats an own type", builder + "mod x { use std::process::Command;\n"
                                                          "fn r() { Command::new(\"git\"); } }",
        {{R"("spawns")", R"("proc:git")"}}},
       {}},
      {{"process module imported", builder + "use std::process;\nfn r() { process::Command::new(\"git\"); }",
        {{R"("spawns")", R"("proc:git")"}}},
       {}},
      {{"unknown name keeps the suffix rule", "fn r() { MyCommand::new(\"x\"); other::Command::new(\"y\"); }",
        {{R"("spawns")", R"("proc:x")"}, {R"("spawns")", R"("proc:y")"}}},
       {}},
      {{"a dependency's Command is a builder",
        "use clap::Command;\npub fn sub(n: &'static str) -> Command { Command::new(n) }", {}, {"spawns", "proc:"}},
       {}},
      {{"a dependency's other command type", "use cargo_metadata::MetadataCommand;\nfn r() { MetadataCommand::new(); }",
        {}, {"spawns"}},
       {}},
      {{"a dependency's Command under another name", "use clap::Command as App;\nfn r() { App::new(\"x\"); }", {}, {"spawns"}},
       {}},
      {{"the async runtimes' commands",
        "use async_process::Command as A;\nuse smol::process::Command;\n"
        "fn r() { A::new(\"a\"); Command::new(\"b\"); async_std::process::Command::new(\"c\"); }",
        {{R"("proc:a")"}, {R"("proc:b")"}, {R"("proc:c")"}}},
       {}},
      {{"a glob of a process module beats an own type",
        builder + "mod x { use tokio::process::*;\nfn r() { Command::new(\"git\"); } }", {{R"("spawns")", R"("proc:git")"}}},
       {}},
      {{"a glob of another module does not", builder + "mod x { use clap::*;\nfn r() { Command::new(\"git\"); } }", {},
        {"spawns"}},
       {}},
  };
  for (const auto& [c, more] : cases) check(c, more);
}

// A call through a type joins only that type's functions in the environment
// a spawn target is traced to; a call by bare name joins by name.
TEST(ExpressionFacts, EnvironmentReadsFollowTheCalledType) {
  // new reads HOME here, so a lookup by method name alone would hand HOME to whatever calls some
  // new. The PathBuf::new row guards against that: tool must come out as fn, without variables.
  const std::string cfg = "struct Cfg;\nimpl Cfg { pub fn new() -> Cfg { let _ = std::env::var(\"HOME\"); Cfg } }\n";
  // The trace goes through calls: Cfg::tool calls Self::new, which is Cfg::new, which reads HOME,
  // so HOME is reported with Cfg::tool as source_fn. In the last row both types have a path
  // function; the binding b keeps B::path with its type, and A_DIR is tied to A::path alone.
  const std::vector<Case> cases = {
      {"a type the snapshot does not define",
       cfg + "fn tool() -> std::path::PathBuf { std::path::PathBuf::new() }\n"
             "pub fn run() { let _ = std::process::Command::new(tool()).status(); }",
       {{R"("spawns")", R"("via":"fn")", R"("source_fn":"tool")"}}, {"\"env_var\":\"HOME"}},
      {"a bare name joins by name",
       "fn load() -> String { std::env::var(\"HOME\").unwrap() }\nfn tool() -> String { load() }\n"
       "pub fn run() { std::process::Command::new(tool()); }",
       {{R"("spawns")", R"("env_var":"HOME")", R"("source_fn":"tool")", R"("via":"env")"}}},
      {"Self in an impl is its type",
       cfg + "impl Cfg { fn tool() -> String { let _ = Self::new(); String::new() } }\n"
             "pub fn run() { std::process::Command::new(Cfg::tool()); }",
       {{R"("spawns")", R"("env_var":"HOME")", R"("source_fn":"Cfg::tool")"}}},
      {"the called type's function, not another's of the name",
       "struct A;\nstruct B;\nimpl A { fn path() -> String { std::env::var(\"A_DIR\").unwrap() } }\n"
       "impl B { fn path() -> String { String::new() } }\n"
       "pub fn run() { let b = B::path(); std::process::Command::new(b); std::process::Command::new(A::path()); }",
       {{R"("spawns")", R"("source_fn":"B::path")", R"("via":"fn")"},
        {R"("spawns")", R"("env_var":"A_DIR")", R"("source_fn":"A::path")"}}},
  };
  for (const auto& c : cases) check(c);
}

// A return type through a Result alias whose error is String says so; the
// same name imported from elsewhere, or an alias with another error, does not.
TEST(ExpressionFacts, ReturnsThroughStringErrorAliases) {
  const std::string alias = "pub type Result<T> = std::result::Result<T, String>;\n";
  struct Row {
    std::string name;
    std::string source;
    std::vector<std::pair<std::string, std::string>> more;
    bool marked;
  };
  const std::vector<Row> rows = {
      {"bare name", alias + "fn f() -> Result<()> { Ok(()) }", {}, true},
      {"crate path", "mod e;\nfn f() -> crate::e::Result<u8> { Ok(1) }", {{"src/e.rs", alias}}, true},
      {"imported from the crate", "mod e;\nuse crate::e::Result;\nfn f() -> Result<u8> { Ok(1) }", {{"src/e.rs", alias}},
       true},
      {"imported from std", "mod e;\nuse std::io::Result;\nfn f() -> Result<u8> { Ok(1) }", {{"src/e.rs", alias}},
       false},
      {"another crate's path", alias + "fn f() -> io::Result<u8> { Ok(1) }", {}, false},
      {"an alias with a lifetime and another error",
       "pub type Result<'db, T> = std::result::Result<T, Error<'db>>;\nfn f() -> Result<'static, u8> { Ok(1) }", {},
       false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Collected from extract directly, because behaviour has no key for returns. Matching lines
    // are joined, so the mark counts on whichever of them it stands.
    std::string returns;
    for (const auto& l : extract(row.source, row.more))
      if (l.find(R"("kind":"returns","from":"sym:app::f")") != std::string::npos) returns += l;
    // Without an edge the find below would yield npos and satisfy the unmarked rows for the wrong
    // reason.
    ASSERT_FALSE(returns.empty());
    EXPECT_EQ(returns.find(R"("error":"String")") != std::string::npos, row.marked) << returns;
  }
}

TEST(ExpressionFacts, EnvironmentEffectsAndCalls) {
  // Setting and removing a variable are expected as reads_env, with op telling them apart, while
  // vars gives none. Calls from one function to one name share an edge that keeps the attributes
  // of the first: four calls to load_config give one edge of form path, without the method form or
  // the longer path of the later ones. Calls match by name, so Command::new gets an edge to
  // ext:new only because S defines a new.
  const std::vector<Case> cases = {
      {"set and remove",
       "use std::env;\nfn r() { env::set_var(\"MODE\", \"1\"); env::remove_var(\"MODE\"); }",
       {{R"("id":"env:MODE")"}, {R"("reads_env")", R"("op":"env::set_var")"}, {R"("reads_env")", R"("op":"env::remove_var")"}}},
      {"vars is no read", "fn r() { std::env::vars(); }", {}, {"reads_env"}},
      {"abort", "fn r() { std::process::abort(); }",
       {{R"("id":"cap:exec")"}, {R"("effect_exec")", R"("attrs":{"op":"std::process::abort"})"}}},
      {"exit", "fn r() { std::process::exit(1); }", {{R"("effect_exec")", R"("op":"std::process::exit")"}}},
      {"spawn is no exec effect", "fn r() { std::process::Command::new(\"a\").arg(\"b\"); }", {{R"("spawn_arg")"}},
       {"effect_exec"}},
      {"fs before net", "fn r() { net::fs::TcpStream::connect(); }", {{R"("effect_fs")"}}, {"effect_net"}},
      {"net", "fn r() { std::net::TcpStream::connect(\"a\"); reqwest::get(\"u\"); }",
       {{R"("id":"cap:net")"}, {R"("effect_net")", R"("op":"std::net::TcpStream::connect")"}, {R"("effect_net")", R"("op":"reqwest::get")"}}},
      {"package calls share one edge",
       "fn load_config() {}\nfn r(x: S) { load_config(); load_config(); x.load_config(); a::b::load_config(); }",
       {{R"("id":"ext:load_config")"},
        {R"("kind":"calls","from":"sym:app::r","to":"ext:load_config","confidence":"inferred","attrs":{"form":"path","via":"name"}})"}},
       {"\"form\":\"method\"", "\"path\":\"a::b::load_config\""}},
      {"qualified path call",
       "fn load_config() {}\nfn r() { a::b::load_config(); }",
       {{R"("calls")", R"("form":"path","path":"a::b::load_config","via":"name")"}}},
      {"method call", "struct S;\nimpl S { fn new() -> S { S } fn go(&self) { Command::new(\"x\"); self.go(); self.new(); } }",
       {{R"("calls")", R"("from":"sym:app::S::go","to":"ext:new")", R"("form":"path","path":"Command::new")"},
        {R"("calls")", R"("to":"ext:go")", R"("form":"method","via":"name")"}}},
      {"unknown function", "fn r() { helper(); x.other(); }", {}, {"\"calls\""}},
      {"top level", "const X: usize = { std::fs::read(\"a\"); 1 };",
       {{R"("effect_fs")", R"("from":"file:src/main.rs")"}}},
  };
  for (const auto& c : cases) check(c);
}

// A let takes effect when the walk leaves it, not when it enters. With tool bound to git, let tool
// = Command::new(tool) therefore spawns git, and only then does tool become the result of
// Command::new, which env::var(tool) reports as source_fn. The same delay keeps a let's else block
// on the earlier names.
TEST(ExpressionFacts, BindingsAndDiscards) {
  // Within one function body the last recorded binding wins, and the end of a block does not undo
  // it. Some lets record nothing: a call replaces git, but 3 leaves git standing, and let b = a
  // does not follow a. A nested function has bindings of its own, and FileVisitor::leave puts the
  // outer set back.
  const std::vector<Case> cases = {
      {"discard a method result", "fn r(tx: T, v: u8) { let _ = tx.send(v); let _ = v; }",
       {{R"("id":"ext:send")"}, {R"("discards")", R"("to":"ext:send")"}}, {"ext:v"}},
      {"discard an awaited call", "async fn r() { let _ = fetch().await?; }", {{R"("discards")", R"("ext:fetch")"}}},
      {"typed discard", "fn r() { let _: u8 = f(); }", {}, {"discards"}},
      {"no binding of paths", "fn r() { let a = \"x\"; let b = a; std::process::Command::new(b); }",
       {{R"("proc:<dynamic>")"}, {R"("spawns")", R"("via":"unresolved")"}}},
      {"later call binding replaces",
       "fn r() { let tool = \"git\"; let tool = compute(); std::process::Command::new(tool); }",
       {{R"("spawns")", R"("source_fn":"compute")", R"("via":"fn")"}}},
      {"later number keeps the literal",
       "fn r() { let tool = \"git\"; let tool = 3; std::process::Command::new(tool); }",
       {{R"("spawns")", R"("proc:git")", R"("via":"binding")"}}},
      {"bindings belong to one body",
       "fn a() { let tool = \"git\"; }\nfn b() { std::process::Command::new(tool); }",
       {{R"("spawns")", R"("via":"unresolved")"}}, {"proc:git"}},
      {"blocks do not scope bindings",
       "fn r(c: bool) { if c { let tool = \"git\"; } std::process::Command::new(tool); }",
       {{R"("spawns")", R"("proc:git")"}}},
      {"outer bindings come back after a nested fn",
       "fn r() { let tool = \"git\"; fn inner() { let tool = \"hg\"; } std::process::Command::new(tool); }",
       {{R"("spawns")", R"("proc:git")"}}, {"proc:hg"}},
      {"binding seen after its statement",
       "fn r() { let home = std::env::var(\"HOME\").unwrap(); std::process::Command::new(home); }",
       {{R"("reads_env")"}, {R"("spawns")", R"("source_fn":"var")"}}},
      {"initialiser sees the parameter, not the new binding",
       "fn r(cmd: &str) { let mut cmd = std::process::Command::new(cmd); }",
       {{R"("spawns")", R"("proc:<dynamic>")", R"("via":"unresolved")"}}, {"source_fn"}},
      {"initialiser sees the earlier binding of its name",
       "fn r() { let tool = \"git\"; let tool = std::process::Command::new(tool); std::env::var(tool); }",
       {{R"("spawns")", R"("proc:git")", R"("via":"binding")"}, {R"("reads_env")", R"("source_fn":"Command::new")"}}},
      {"else block sees the names before the let",
       "fn r(x: &str) { let x = \"git\" else { std::process::Command::new(x); return; }; }",
       {{R"("spawns")", R"("via":"unresolved")"}}, {"proc:git"}},
  };
  for (const auto& c : cases) check(c);
}

TEST(ExpressionFacts, LintSilencing) {
  // The edge starts at the function, or at the file for a crate attribute, and each lint named
  // gets its own. A reason argument, a plain comment directly above or one after the attribute on
  // its line makes it documented; a comment set off by a blank line, or a doc comment, does not. A
  // bare allow still declares cap:lint but writes no edge. On structs, impls, modules, trait
  // methods and let statements neither appears.
  const std::vector<Case> cases = {
      {"crate scope", "#![allow(warnings)]\nfn r() {}",
       {{R"("kind":"silences","from":"file:src/main.rs","to":"cap:lint","ev":[{"file":"src/main.rs","line":[1,1],"col":[0,19],"extractor":"rust"}],"attrs":{"breadth":"broad","form":"allow","lint":"warnings","scope":"crate"}})"}}},
      {"broad item", "#[allow(clippy::all)]\nfn r() {}",
       {{R"("silences","from":"sym:app::r")", R"("breadth":"broad","form":"allow","lint":"clippy::all","scope":"item")"}}},
      {"named", "#[allow(clippy::pedantic)]\n#[allow(unused)]\nfn r() {}",
       {{R"("breadth":"named")", R"("lint":"clippy::pedantic")"}, {R"("breadth":"named")", R"("lint":"unused")"}}},
      {"expect with reason", "struct S;\nimpl S {\n  #[expect(dead_code, reason = \"later\")]\n  fn m(&self) {}\n}",
       {{R"("from":"sym:app::S::m")", R"("documented":true,"form":"expect","lint":"dead_code")"}}},
      {"expect without reason", "#[expect(dead_code)]\nfn r() {}", {{R"("form":"expect")"}}, {"documented"}},
      {"a comment above is a reason", "// the C names stay\n#![allow(non_camel_case_types)]\nfn r() {}",
       {{R"("documented":true,"form":"allow","lint":"non_camel_case_types")"}}},
      {"a comment after it on its line", "#![expect(dead_code)] // generated\nfn r() {}",
       {{R"("documented":true,"form":"expect","lint":"dead_code")"}}},
      {"a doc comment, a distant comment or a comment on code is none",
       "// far\n\n#![allow(unused)]\nfn q() {} // not about it\n#[allow(dead_code)]\n/// docs\n#[allow(unused_mut)]\nfn r() {}",
       {{R"("lint":"unused")"}, {R"("lint":"dead_code")"}, {R"("lint":"unused_mut")"}}, {"documented"}},
      {"two lints", "#[allow(unused_imports, dead_code)]\nfn r() {}",
       {{R"("lint":"unused_imports")"}, {R"("lint":"dead_code")"}}},
      {"inner attribute of a body", "fn r() {\n  #![allow(dead_code)]\n}",
       {{R"("from":"sym:app::r")", R"("lint":"dead_code","scope":"item")"}}},
      {"bare allow", "#[allow]\nfn r() {}", {{R"("id":"cap:lint")"}}, {"silences"}},
      {"not on other items",
       "#[allow(dead_code)]\nstruct S;\n#[allow(dead_code)]\nimpl S {}\n#[allow(dead_code)]\nmod m {}\n"
       "trait T {\n  #[allow(dead_code)]\n  fn d(&self) {}\n}\nfn r() {\n  #[allow(unused)]\n  let x = 1;\n}",
       {}, {"silences", "cap:lint"}},
      {"no role in test modules", "#[cfg(test)]\nmod tests {\n  #[allow(dead_code)]\n  fn t() {}\n}",
       {{R"("silences")", R"("from":"sym:app::tests::t")"}}, {R"("role")"}},
  };
  for (const auto& c : cases) {
    const auto lines = behaviour(extract(c.source));
    // Symbols of the test module carry "role"; the silencing edge never does.
    std::string silences;
    for (const auto& l : lines)
      if (l.find("\"silences\"") != std::string::npos) silences += l;
    // Picked by the row's name, so renaming the row means changing this string. Its needles are
    // not used: continue skips check, and the two expectations stand in for them.
    if (c.name == "no role in test modules") {
      EXPECT_EQ(silences.find("role"), std::string::npos) << silences;
      EXPECT_NE(silences.find("sym:app::tests::t"), std::string::npos) << silences;
      continue;
    }
    check(c);
  }
}

TEST(ExpressionFacts, CatchAllArms) {
  // The evidence covers the whole match, 14 to 41 in the first row, and arms counts its arms with
  // the wildcard included. A guarded _ serves as a wildcard, a named catch-all does not, and with
  // two wildcards the first decides empty. Nested matches are written as they are entered, the
  // outer before the one in its arm.
  const std::vector<Case> cases = {
      {"empty block", "fn r(x: u8) { match x { 1 => 1, _ => {} }; }",
       {{R"("id":"cap:dispatch")"}, {R"("default_arm")", R"("ev":[{"file":"src/main.rs","line":[1,1],"col":[14,41])", R"("attrs":{"arms":2,"empty":true})"}}},
      {"unreachable", "fn r(x: u8) { match x { 1 => 1, _ => unreachable!() }; }", {{R"("arms":2,"empty":false)"}}},
      {"guard", "fn r(x: u8, ready: bool) { match x { _ if ready => (), _ => () } }", {{R"("arms":2,"empty":true)"}}},
      {"named catch-all", "fn r(x: u8) { match x { 1 => 1, other => 2 }; }", {}, {"default_arm"}},
      {"two wildcards judged on the first", "fn r(x: u8) { match x { _ => 1, _ => {} }; }",
       {{R"("arms":2,"empty":false)"}}, {R"("empty":true)"}},
      {"nested after the outer",
       "fn r(x: u8, y: u8) { match x { 1 => 1, _ => match y { _ => { () } } }; }",
       {{R"("arms":2,"empty":false)"}, {R"("arms":1,"empty":true)"}}},
  };
  for (const auto& c : cases) check(c);
}

// A macro body is a run of tokens that has to be parsed again, as expressions or as items, before
// facts can be read from it. At module or impl level only bodies that parse as items are read; vec
// with a length and matches are passed over, and a body in parentheses among statements is taken
// as arguments, so a fn in it gives nothing.
TEST(ExpressionFacts, Macros) {
  const std::vector<Case> cases = {
      {"nothing after the format string", R"(fn r() { println!("{\"a\": 1}"); })", {}, {"interpolates"}},
      {"println", R"(fn r(v: u8) { println!("{{\"a\":{}}}", v); })",
       {{R"("id":"cap:json")"}, {R"("interpolates")", R"("ev":[{"file":"src/main.rs","line":[1,1],"col":[14,41])", R"("attrs":{"via":"println"})"}}},
      {"format with a space", R"(fn r(v: u8) { format!("{{\"a\" : {}}}", v); })", {{R"("interpolates")", R"("via":"format")"}}},
      {"raw literal", "fn r(v: u8) { std::format!(r#\"{\"id\": {}}\"#, v); }", {{R"("interpolates")", R"("via":"format")"}}},
      {"write destination first", R"(fn r(out: W, id: u8) { write!(out, "{{\"id\":{}}}", id); })",
       {{R"("interpolates")", R"("via":"write")"}}},
      {"write without structure", R"(fn r(out: W, json: u8) { write!(out, "{}", json); })", {}, {"interpolates"}},
      {"calls inside arguments", R"(fn r() { println!("{}", std::process::Command::new("ls").output().unwrap().status); })",
       {{R"("id":"proc:ls")"}, {R"("spawns")", R"("ev":[{"file":"src/main.rs","line":[1,1],"col":[24,56])"}}},
      {"nested macros", R"(fn r() { assert!(format!("{}", std::env::var("X").is_ok()).len() > 0); })",
       {{R"("reads_env")", R"("env:X")"}}},
      {"vec with a length", R"(fn r(n: usize) { vec![std::process::Command::new("a"); n]; })", {}, {"proc:"}},
      {"skipped macro", R"(fn r() { matches!(std::process::Command::new("b"), _); })", {}, {"proc:"}},
      {"module level", "m!(std::process::Command::new(\"c\"));\nfn r() {}", {}, {"proc:"}},
      {"impl body", "struct S;\nimpl S { m!(std::process::Command::new(\"c\")); }", {}, {"proc:"}},
      {"statement position braces", "fn r() { m! { std::process::Command::new(\"d\") } }", {{R"("proc:d")"}}},
      {"items in an item macro, at their own lines",
       "feature! {\n    pub fn f() {\n        std::process::Command::new(\"x\");\n    }\n}\nfn r() {}",
       {{R"("spawns","from":"sym:app::f")", R"("line":[3,3],"col":[8,39])"}}},
      {"cfg_if branches", "cfg_if::cfg_if! { if #[cfg(unix)] { fn u() { std::env::var(\"U\"); } } "
                          "else { fn w() { std::env::var(\"W\"); } } }",
       {{R"("reads_env","from":"sym:app::u")"}, {R"("reads_env","from":"sym:app::w")"}}},
      {"alike macros nested alike in two bodies", "m! { n! { fn a() { std::env::var(\"A\"); } } }\n"
                                                  "m! { n! { fn b() { std::env::var(\"B\"); } } }",
       {{R"("reads_env","from":"sym:app::a")"}, {R"("reads_env","from":"sym:app::b")"}}},
      {"methods in an impl's macro", "struct S;\nimpl S { m! { fn go(&self) { std::process::Command::new(\"y\"); } } }",
       {{R"("spawns","from":"sym:app::S::go")"}}},
      {"items among statements", "fn r() { m! { fn inner() { std::env::var(\"I\"); } } }",
       {{R"("reads_env","from":"sym:app::inner")"}}},
      {"a parenthesis body among statements is arguments, not items",
       "fn r() { m!(fn inner() { std::env::var(\"P\"); }); }", {}, {"env:P"}},
      {"fragments stay unread", "m! { fn $name() { std::process::Command::new(\"z\"); } }", {}, {"proc:"}},
      {"a body that is no items stays unread", "m! { std::process::Command::new(\"a\") => b }\nm! { let x = std::env::var(\"L\"); }",
       {}, {"proc:", "env:"}},
      {"bindings inside macro bodies", R"(fn r() { let t = "git"; dbg!(std::process::Command::new(t)); })",
       {{R"("spawns")", R"("proc:git")", R"("via":"binding")"}}},
      // Bodies with no call in them, each writing through the one token that can.
      {"a binding made inside a body", R"(fn r() { dbg!({ let t = "git"; }); std::process::Command::new(t); })",
       {{R"("spawns")", R"("proc:git")", R"("via":"binding")"}}},
      {"a macro behind a run of punctuation", R"(fn r(v: u8) { dbg!(&!format!["{{\"a\":{}}}", v]); })",
       {{R"("interpolates")", R"("via":"format")"}}},
  };
  // Bindings cross a macro's edge both ways: t bound before dbg! resolves inside it, and t bound
  // inside it resolves after it.
  for (const auto& c : cases) check(c);
}

// A body whose only calls write nothing is not parsed; one call that may
// write, however it is written, has the body parsed and walked.
TEST(ExpressionFacts, CallsInMacroBodies) {
  // Only written facts are visible here, so the first row shows that no fact is invented, not that
  // the body was left unparsed. Several others put the call in a form that a look at the raw
  // tokens could miss: an alias (fetch stands for crate::load), type arguments closed by >>, a
  // comment before the parenthesis, or a path that begins with a qualified self type.
  const std::vector<Case> cases = {
      {"calls of no known function", "fn r(x: S) { assert_eq!(x.len(), helper((1, 2))); dbg!(f()(x), (a)(b)); }", {},
       {"\"calls\"", "\"effect_"}},
      {"a path call", "fn load() {}\nfn r() { dbg!(1 + a::b::load(2)); }",
       {{R"("calls")", R"("form":"path","path":"a::b::load")"}}},
      {"a method call", "fn load() {}\nfn r(x: S) { assert!(x.0.load()); }", {{R"("calls")", R"("form":"method")"}}},
      {"through an alias", "use crate::load as fetch;\nfn load() {}\nfn r() { dbg!(fetch(1)); }",
       {{R"("calls")", R"("to":"ext:load")", R"("path":"crate::load")"}}},
      {"a module alias to a sorted path", "use std::fs as f;\nfn r() { dbg!(f::read(\"a\")); }",
       {{R"("effect_fs")", R"("op":"std::fs::read")"}}},
      {"an argument", R"(fn r(c: C) { dbg!(c.arg("x")); })", {{R"("spawn_arg")"}}},
      {"a turbofish", "fn load<T>() {}\nfn r() { dbg!(load::<u8>()); }", {{R"("calls")", R"("to":"ext:load")"}}},
      {"a turbofish closing two lists", "fn load<T>() {}\nfn r() { dbg!(load::<Vec<u8>>()); }",
       {{R"("calls")", R"("to":"ext:load")"}}},
      {"a comment before the arguments", "fn load() {}\nfn r() { dbg!(load /* now */ (1)); }",
       {{R"("calls")", R"("to":"ext:load")"}}},
      {"a qualified self type", "fn r() { dbg!(<T as std::fs::Read>::read(1)); }", {{R"("effect_fs")"}}},
  };
  for (const auto& c : cases) check(c);
}

TEST(ExpressionFacts, TestContextRoles) {
  // One test function that gives nine edges of eight kinds, and after, which stands outside the
  // module. load_config is defined in the module because a call is recorded only for names the
  // package defines.
  const std::string src =
      "#[cfg(test)]\nmod tests {\n"
      "  fn load_config() {}\n"
      "  fn t(x: u8) {\n"
      "    load_config();\n"
      "    std::process::Command::new(\"git\").arg(\"-v\");\n"
      "    std::env::var(\"HOME\");\n"
      "    std::fs::read(\"f\");\n"
      "    let _ = std::fs::remove_file(\"f\");\n"
      "    match x { _ => {} }\n"
      "    println!(\"{{\\\"a\\\":{}}}\", x);\n"
      "  }\n}\n"
      "fn after() { std::fs::read(\"g\"); }\n";
  const auto lines = behaviour(extract(src));
  // Counted so that a missing edge fails; the loop alone judges only the lines that exist.
  std::size_t edges = 0;
  for (const auto& l : lines) {
    const bool edge = l.starts_with(R"({"t":"edge")");
    const bool tested = l.find("sym:app::tests::t") != std::string::npos;
    // The role belongs to edges that start in test code. The other branch takes nodes and the
    // edges of after as well, which must have none: after follows the test module, so the context
    // has to end when the walk leaves it.
    if (edge && tested) {
      ++edges;
      EXPECT_NE(l.find(R"("role":"test")"), std::string::npos) << l;
    } else {
      EXPECT_EQ(l.find("role"), std::string::npos) << l;
    }
  }
  EXPECT_EQ(edges, 9u);  // calls, spawn_arg, spawns, reads_env, effect_fs twice, discards, default_arm, interpolates
  // The same code in a test target file is test context too.
  const auto in_test_file = behaviour(extract("fn main() {}", {{"tests/it.rs", "fn t() { std::fs::read(\"f\"); }"}}));
  // Guards the loop below, which would pass if no effect_fs line were written.
  bool seen = false;
  for (const auto& l : in_test_file)
    if (l.find("effect_fs") != std::string::npos) {
      seen = true;
      EXPECT_NE(l.find(R"("role":"test")"), std::string::npos) << l;
    }
  EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace jeq_rust::visit
