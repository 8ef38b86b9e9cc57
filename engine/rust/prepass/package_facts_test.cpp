/*
 * Checks the pre-pass on small Rust sources written in the tests: they are parsed, gathered into
 * PackageFacts and compared with expected lists and maps. The collection tests read the facts as
 * gathered; the propagation tests call resolve() first, or propagate_env() directly on lists built
 * by hand. Order inside a list is part of what is compared, so the order of statements in the
 * sources matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "rust/prepass/package_facts.hpp"
#include "rust/prepass/propagate.hpp"
#include "rust/syntax/tree.hpp"

namespace jeq_rust::prepass {
namespace {

using Names = std::vector<std::string>;

std::vector<ParsedFile> parse_all(const std::vector<std::pair<std::string, std::string>>& sources) {
  std::vector<ParsedFile> out;
  syntax::Parser parser;
  for (const auto& [path, text] : sources) {
    auto tree = parser.parse(text);
    EXPECT_TRUE(tree.has_value()) << path << ": " << (tree ? "" : tree.error());
    if (tree) out.push_back(ParsedFile{path, std::move(*tree), "", false});
  }
  return out;
}

PackageFacts gather_texts(const std::vector<std::pair<std::string, std::string>>& sources) {
  const auto files = parse_all(sources);
  std::vector<const ParsedFile*> ptrs;
  // The pointers are taken once files is complete, as growing it could move its elements. The
  // facts own their strings, so files may end with this function.
  for (const auto& f : files) ptrs.push_back(&f);
  return PackageFacts::gather(ptrs);
}

PackageFacts gather_one(const std::string& text) { return gather_texts({{"src/lib.rs", text}}); }

// An absent key comes back as nullopt, so a test can expect absence or a value with the same
// comparison, and the lookup adds no entry as operator[] would.
template <class Map>
std::optional<typename Map::mapped_type> get(const Map& m, const std::string& key) {
  const auto it = m.find(key);
  if (it == m.end()) return std::nullopt;
  return it->second;
}

TEST(PrepassLiteralFns, OnlyABodyThatIsOneStringTail) {
  struct Case {
    std::string body;
    std::optional<std::string> value;
  };
  // The bodies giving nullopt each miss a condition: a closing `;` makes a statement, `let` adds a
  // second one, and calls, parentheses, macros and byte strings are not string literals.
  const std::vector<Case> cases = {
      {R"("localhost")", "localhost"},
      {R"("localhost".to_string())", "localhost"},
      {R"("localhost".into())", "localhost"},
      {R"("localhost".to_owned())", "localhost"},
      {R"(&"localhost")", "localhost"},
      {R"(&&"a\tb")", "a\tb"},
      {R"(r#"raw"#)", "raw"},
      {R"(return "localhost";)", std::nullopt},
      {R"("localhost";)", std::nullopt},
      {R"(let x = 1; "localhost")", std::nullopt},
      {R"(String::from("localhost"))", std::nullopt},
      {R"(("localhost"))", std::nullopt},
      {R"(format!("localhost"))", std::nullopt},
      {R"(b"localhost")", std::nullopt},
      {R"(// a comment
          "localhost")", "localhost"},
  };
  for (const auto& c : cases) {
    const auto facts = gather_one("fn host() -> String { " + c.body + " }");
    EXPECT_EQ(get(facts.literal_fns, "host"), c.value) << c.body;
    EXPECT_TRUE(facts.defined.contains("host"));
  }
}

TEST(PrepassConstants, StringConstsAndStaticsLastOneWins) {
  const auto facts = gather_texts({
      {"src/a.rs", "const GIT: &str = \"git\";\nstatic HOST: &str = \"h\";\nconst N: u32 = 3;\n"
                   "mod m { pub const GIT: &str = \"git2\"; }\n"
                   "impl S { const ASSOC: &str = \"no\"; }\n"
                   "const CALLED: &str = { f() };\n"},
      {"src/b.rs", "fn g() { const LOCAL: &str = \"in body\"; }\n"},
  });
  // Names are kept without their module, so the one in `m` replaces the one before it.
  EXPECT_EQ(get(facts.constants, "GIT"), "git2");
  EXPECT_EQ(get(facts.constants, "HOST"), "h");
  // A const in a function body has a block as parent, not an impl or trait, and so is recorded
  // like a module's.
  EXPECT_EQ(get(facts.constants, "LOCAL"), "in body");
  EXPECT_FALSE(facts.constants.contains("N"));
  EXPECT_FALSE(facts.constants.contains("ASSOC"));
  EXPECT_FALSE(facts.constants.contains("CALLED"));
  EXPECT_TRUE(facts.calls.empty());  // const values are not walked
}

TEST(PrepassAliases, RenamedImportsAndPathTypeAliasesPerFile) {
  const auto facts = gather_texts({
      {"src/a.rs",
       "use std::env::var as getenv;\n"
       "use ::std::process::Command as Cmd;\n"
       "use std::fs;\nuse std::io::*;\n"
       "use std::{env::{var_os as os_var, vars}, io::Read as R};\n"
       "use self::inner::x as y;\n"
       "type Res<T> = std::result::Result<T, Error>;\n"
       "type F = fn(u8) -> u8;\ntype Ref = &'static str;\ntype Byte = u8;\n"},
      {"src/b.rs", "fn f() {}\n"},
  });
  // The imports without `as` and the glob add no alias, and neither do F and Ref, whose types are
  // not paths. The leading `::` of `::std` and the type arguments of Res are dropped.
  const AliasMap a = facts.aliases_for("src/a.rs");
  const AliasMap want = {{"getenv", "std::env::var"},    {"Cmd", "std::process::Command"},
                         {"os_var", "std::env::var_os"}, {"R", "std::io::Read"},
                         {"y", "self::inner::x"},        {"Res", "std::result::Result"},
                         {"Byte", "u8"}};
  EXPECT_EQ(a, want);
  EXPECT_TRUE(facts.aliases.contains("src/b.rs"));
  EXPECT_TRUE(facts.aliases_for("src/b.rs").empty());
  EXPECT_TRUE(facts.aliases_for("src/none.rs").empty());
}

TEST(PrepassCalls, PathCallsAndLiteralEnvReadsInsideFunctions) {
  const auto facts = gather_texts({
      {"a/src/lib.rs",
       "const K: &str = \"HOME\";\n"
       "fn load() {\n"
       "  std::env::var(\"HOME\");\n"
       "  env::var(K);\n"
       "  var_os(r\"RAW\");\n"
       "  x.var(\"METHOD\");\n"
       "  x.push(helper::<u8>(Vec::<u8>::new()));\n"
       "  let c = || inner_call();\n"
       "  fn nested() { deep(); }\n"
       "  after();\n"
       "}\n"
       "trait T { fn d(&self) { in_default(); } }\n"
       "impl S { fn m(&self) { std::env::var_os(\"M\"); } }\n"},
      {"b/src/lib.rs", "fn load() { std::env::var(\"OTHER\"); }\n"},
  });
  // `env::var(K)` is no read, as K is not a literal, and `x.var` is a method call. Both files'
  // `load` share one list, in file order.
  EXPECT_EQ(get(facts.reads_env, "load"), (Names{"HOME", "RAW", "OTHER"}));
  // A call is recorded before its arguments are walked, so `helper` precedes `Vec::new`, while
  // `x.push` around them has no path to record. `after` falls to load again once nested is left.
  EXPECT_EQ(get(facts.calls, "load"),
            (Names{"var", "var", "var_os", "helper", "Vec::new", "inner_call", "after", "var"}));
  EXPECT_EQ(get(facts.calls, "nested"), (Names{"deep"}));
  EXPECT_EQ(get(facts.reads_env, "m"), (Names{"M"}));
  // A method is also known by its type, which a call through the type joins alone.
  EXPECT_EQ(get(facts.reads_env, "S::m"), (Names{"M"}));
  // d pushes nothing and no function surrounds it, so `in_default` is dropped.
  EXPECT_FALSE(facts.calls.contains("d"));
  EXPECT_EQ(facts.defined, (NameSet{"load", "nested", "m"}));
}

// Items inside a macro among items are functions as the file visitor sees
// them; a body of fragments or of statements is not read.
TEST(PrepassCalls, ItemsInsideMacroBodies) {
  const auto facts = gather_texts({
      {"src/lib.rs",
       "ffi_fn! { fn hyper_x() { std::env::var(\"X\"); } }\n"
       "cfg_if::cfg_if! { if #[cfg(unix)] { fn on_unix() { helper(); } } }\n"
       "m! { fn $f() { std::env::var(\"F\"); } }\n"
       "m! { let y = std::env::var(\"Y\"); }\n"},
  });
  EXPECT_EQ(facts.defined, (NameSet{"hyper_x", "on_unix"}));
  EXPECT_EQ(get(facts.reads_env, "hyper_x"), (Names{"X"}));
  EXPECT_EQ(get(facts.calls, "on_unix"), (Names{"helper"}));
}

// Functions named f0..fn-1 where f(i) calls f(i+1); the last one reads X.
std::string chain(int n) {
  // chain(3) gives f0 calling f1, f1 calling f2, and f2 reading X. n must be at least 1.
  std::string s;
  for (int i = 0; i + 1 < n; ++i) s += "fn f" + std::to_string(i) + "() { f" + std::to_string(i + 1) + "(); }\n";
  s += "fn f" + std::to_string(n - 1) + "() { std::env::var(\"X\"); }\n";
  return s;
}

TEST(PrepassPropagation, CallerChainsCapsAndTruncation) {
  {
    auto facts = gather_one("fn a() { b(); }\nfn b() { c(); }\nfn c() { std::env::var(\"X\"); }\n");
    facts.resolve();
    EXPECT_EQ(get(facts.reads_env, "a"), (Names{"X"}));
    EXPECT_EQ(get(facts.reads_env, "b"), (Names{"X"}));
    EXPECT_TRUE(facts.truncated.empty());
  }
  {
    std::string text = "fn top() {";
    for (int i = 0; i < 10; ++i) text += " r" + std::to_string(i) + "();";
    text += " }\n";
    for (int i = 0; i < 10; ++i) text += "fn r" + std::to_string(i) + "() { std::env::var(\"V" + std::to_string(i) + "\"); }\n";
    auto facts = gather_one(text);
    facts.resolve();
    // Ten callees offer one name each, in call order; the list stops at eight, so V8 and V9 are
    // lost and top is marked.
    EXPECT_EQ(get(facts.reads_env, "top"), (Names{"V0", "V1", "V2", "V3", "V4", "V5", "V6", "V7"}));
    EXPECT_EQ(facts.truncated, (std::set<std::string>{"top"}));
  }
  {
    auto facts = gather_one("fn rec() { std::env::var(\"X\"); rec(); }\n");
    facts.resolve();
    // The function offers X to itself, which it holds already: no repeat and no mark.
    EXPECT_EQ(get(facts.reads_env, "rec"), (Names{"X"}));
    EXPECT_TRUE(facts.truncated.empty());
  }
  {
    auto facts = gather_one(chain(10));
    facts.resolve();
    // X starts in f9 and climbs one caller per round: f8 has it after the first, f1 after the
    // eighth. f0 would need a ninth, so it has no entry at all.
    for (int i = 1; i < 10; ++i) EXPECT_EQ(get(facts.reads_env, "f" + std::to_string(i)), (Names{"X"})) << i;
    EXPECT_FALSE(facts.reads_env.contains("f0"));
  }
  {
    // Own reads past the cap are kept; the offer of one more marks the function.
    std::string text = "fn many() {";
    for (int i = 0; i < 9; ++i) text += " std::env::var(\"D" + std::to_string(i) + "\");";
    text += " other(); }\nfn other() { std::env::var(\"O\"); }\nfn quiet() { std::env::var(\"D0\"); }\n";
    auto facts = gather_one(text);
    facts.resolve();
    // The nine own reads D0 to D8 stay, though carried names stop at eight; O is what is refused.
    // Nothing calls quiet, so its D0 plays no part.
    EXPECT_EQ(get(facts.reads_env, "many")->size(), 9u);
    EXPECT_EQ(facts.truncated, (std::set<std::string>{"many"}));
  }
}

TEST(PrepassPropagation, EachIterationCarriesOneLevel) {
  NameLists calls = {{"a", {"b"}}, {"b", {"c"}}};
  NameLists env = {{"c", {"X", "Y"}}, {"b", {"Y"}}};
  std::set<std::string> truncated;
  propagate_env(calls, env, truncated);
  EXPECT_EQ(env["b"], (Names{"Y", "X"}));
  EXPECT_EQ(env["a"], (Names{"Y", "X"}));  // b's Y came first; X reached a one level later

  // A caller takes what a callee gains later, though its other callee
  // gained nothing more.
  NameLists diamond_calls = {{"a", {"b", "c"}}, {"b", {"d"}}};
  NameLists diamond_env = {{"c", {"Y"}}, {"d", {"X"}}};
  propagate_env(diamond_calls, diamond_env, truncated);
  // Round one gives a the Y of c, and b the X of d; round two gives a that X from b, while c has
  // gained nothing.
  EXPECT_EQ(diamond_env["a"], (Names{"Y", "X"}));
  EXPECT_TRUE(truncated.empty());
}

}  // namespace
}  // namespace jeq_rust::prepass
