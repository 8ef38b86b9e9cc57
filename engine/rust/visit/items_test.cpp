// Symbols, their ids, spans, test context, fingerprints and imports, read off
// the exact fact lines the visitor writes for small files.
#include <gtest/gtest.h>

#include "rust/visit/visitor_test_util.hpp"

namespace jeq_rust::visit {
namespace {

using testing::Case;
using testing::grep;
using testing::run;
using testing::Options;
using testing::visit;
using Lines = std::vector<std::string>;

TEST(VisitItems, SymbolsIdsAndSpans) {
  // A row gives a title, the source, texts that choose the lines to compare, the exact lines
  // expected and, where needed, options. Choosing `"node"` leaves edges out, so those rows check
  // names and ids alone. Order matters as well: in the row with two impls of one name, the second
  // impl adds only edges, because its nodes repeat ids already written, while its edges differ in
  // their evidence.
  run({
      {"three doc lines and five lines of code make eight",
       "/// a\n/// b\n/// c\nfn f() {\n  let x = 1;\n  let y = 2;\n  x + y;\n}\n",
       {},
       {R"({"t":"node","id":"sym:app::f","kind":"symbol","attrs":{"lang:kind":"fn","lines":8,"name":"f"}})",
        R"({"t":"edge","kind":"contains","from":"file:src/lib.rs","to":"sym:app::f","ev":[{"file":"src/lib.rs","line":[1,8],"col":[0,1],"extractor":"rust"}]})"}},
      {"a one-line function, an attribute after a plain comment",
       "// plain\n#[inline] // note\n pub fn g() {}",
       {},
       {R"({"t":"node","id":"sym:app::g","kind":"symbol","attrs":{"lang:kind":"fn","lines":2,"name":"g"}})",
        R"({"t":"edge","kind":"contains","from":"file:src/lib.rs","to":"sym:app::g","ev":[{"file":"src/lib.rs","line":[2,3],"col":[0,14],"extractor":"rust"}]})"}},
      {"columns count characters, not bytes",
       "const É: &str = \"ü\"; struct Ö;",
       {"contains"},
       {R"({"t":"edge","kind":"contains","from":"file:src/lib.rs","to":"sym:app::É","ev":[{"file":"src/lib.rs","line":[1,1],"col":[0,20],"extractor":"rust"}]})",
        R"({"t":"edge","kind":"contains","from":"file:src/lib.rs","to":"sym:app::Ö","ev":[{"file":"src/lib.rs","line":[1,1],"col":[21,30],"extractor":"rust"}]})"}},
      {"module prefix and inline modules",
       "mod tests { pub(crate) fn run() {} mod deeper; static S: u8 = 0; }\nfn after() {}",
       {"\"node\""},
       {R"({"t":"node","id":"sym:app::net::wire::tests::run","kind":"symbol","attrs":{"lang:kind":"fn","lines":1,"name":"run"}})",
        R"({"t":"node","id":"sym:app::net::wire::tests::S","kind":"symbol","attrs":{"lang:kind":"static","lines":1,"name":"S"}})",
        R"({"t":"node","id":"sym:app::net::wire::after","kind":"symbol","attrs":{"lang:kind":"fn","lines":1,"name":"after"}})"},
       Options::prefixed("net::wire")},
      {"impl names, methods under the self type, raw identifiers kept",
       "impl Parser { fn new() {} }\nimpl<T> fmt::Display for Wrapper<T> { fn fmt(&self) {} }\n"
       "impl Trait for &Foo { fn m() {} }\nimpl r#Tr for (u8, u8) {}\nimpl a::b::Ext<u8> for Vec<T> {}",
       {"\"node\""},
       {R"({"t":"node","id":"sym:app::impl Parser","kind":"symbol","attrs":{"lang:kind":"impl","lines":1,"name":"impl Parser"}})",
        R"({"t":"node","id":"sym:app::Parser::new","kind":"symbol","attrs":{"lang:kind":"method","lines":1,"name":"new"}})",
        R"({"t":"node","id":"sym:app::<Wrapper as Display>","kind":"symbol","attrs":{"lang:kind":"impl","lines":1,"name":"<Wrapper as Display>"}})",
        R"({"t":"node","id":"sym:app::Wrapper::fmt","kind":"symbol","attrs":{"lang:kind":"method","lines":1,"name":"fmt"}})",
        R"({"t":"node","id":"sym:app::<? as Trait>","kind":"symbol","attrs":{"lang:kind":"impl","lines":1,"name":"<? as Trait>"}})",
        R"({"t":"node","id":"sym:app::?::m","kind":"symbol","attrs":{"lang:kind":"method","lines":1,"name":"m"}})",
        R"({"t":"node","id":"sym:app::<? as r#Tr>","kind":"symbol","attrs":{"lang:kind":"impl","lines":1,"name":"<? as r#Tr>"}})",
        R"({"t":"node","id":"sym:app::<Vec as Ext>","kind":"symbol","attrs":{"lang:kind":"impl","lines":1,"name":"<Vec as Ext>"}})"}},
      {"an edition 2024 extern block keeps the module of what follows it",
       "mod imp { unsafe extern \"C\" { safe fn f(); } pub fn g() {} }",
       {"\"node\"", "\"g\""},
       {R"({"t":"node","id":"sym:app::imp::g","kind":"symbol","attrs":{"lang:kind":"fn","lines":1,"name":"g"}})"}},
      {"a function inside a function: no outer name, contained by the outer one",
       "fn outer() { fn inner() {} }",
       {"inner"},
       {R"({"t":"node","id":"sym:app::inner","kind":"symbol","attrs":{"lang:kind":"fn","lines":1,"name":"inner"}})",
        R"({"t":"edge","kind":"contains","from":"sym:app::outer","to":"sym:app::inner","ev":[{"file":"src/lib.rs","line":[1,1],"col":[13,26],"extractor":"rust"}]})"}},
      {"two impls with one name: one node, two contains edges; their methods likewise",
       "impl From<u8> for Port { fn from(v: u8) -> Self { P } }\nimpl From<u16> for Port { fn from(v: u16) -> Self { P } }",
       {"sym:app::"},
       {R"({"t":"node","id":"sym:app::<Port as From>","kind":"symbol","attrs":{"lang:kind":"impl","lines":1,"name":"<Port as From>"}})",
        R"({"t":"edge","kind":"contains","from":"file:src/lib.rs","to":"sym:app::<Port as From>","ev":[{"file":"src/lib.rs","line":[1,1],"col":[0,55],"extractor":"rust"}]})",
        R"({"t":"node","id":"sym:app::Port::from","kind":"symbol","attrs":{"lang:kind":"method","lines":1,"name":"from"}})",
        R"({"t":"edge","kind":"contains","from":"sym:app::<Port as From>","to":"sym:app::Port::from","ev":[{"file":"src/lib.rs","line":[1,1],"col":[25,53],"extractor":"rust"}]})",
        R"({"t":"edge","kind":"param","from":"sym:app::Port::from","to":"type:u8","ev":[{"file":"src/lib.rs","line":[1,1],"col":[33,38],"extractor":"rust"}],"attrs":{"name":"v","position":0}})",
        R"({"t":"edge","kind":"returns","from":"sym:app::Port::from","to":"type:Self","ev":[{"file":"src/lib.rs","line":[1,1],"col":[43,47],"extractor":"rust"}]})",
        R"({"t":"edge","kind":"contains","from":"file:src/lib.rs","to":"sym:app::<Port as From>","ev":[{"file":"src/lib.rs","line":[2,2],"col":[0,57],"extractor":"rust"}]})",
        R"({"t":"edge","kind":"contains","from":"sym:app::<Port as From>","to":"sym:app::Port::from","ev":[{"file":"src/lib.rs","line":[2,2],"col":[26,55],"extractor":"rust"}]})",
        R"({"t":"edge","kind":"param","from":"sym:app::Port::from","to":"type:u16","ev":[{"file":"src/lib.rs","line":[2,2],"col":[34,40],"extractor":"rust"}],"attrs":{"name":"v","position":0}})",
        R"({"t":"edge","kind":"returns","from":"sym:app::Port::from","to":"type:Self","ev":[{"file":"src/lib.rs","line":[2,2],"col":[45,49],"extractor":"rust"}]})"}},
      {"traits, their default methods, associated items and other items without symbols",
       "pub unsafe trait Tr { const C: u8; type T; fn d(&self) {} fn s(); }\n"
       "impl Tr for S { const C: u8 = 1; type T = u8; }\n"
       "type A = u8; union U { a: u8 } extern \"C\" { static E: u8; fn f(); }\nmacro_rules! m { () => {} }",
       {"\"node\""},
       {R"({"t":"node","id":"sym:app::Tr","kind":"symbol","attrs":{"lang:kind":"trait","lines":1,"name":"Tr"}})",
        R"({"t":"node","id":"sym:app::<S as Tr>","kind":"symbol","attrs":{"lang:kind":"impl","lines":1,"name":"<S as Tr>"}})"}},
      {"structs, enums, consts and statics inside a trait's method body",
       "trait Tr { fn d() { const K: u8 = 1; struct In; } }",
       {"contains"},
       {R"({"t":"edge","kind":"contains","from":"file:src/lib.rs","to":"sym:app::Tr","ev":[{"file":"src/lib.rs","line":[1,1],"col":[0,51],"extractor":"rust"}]})",
        R"({"t":"edge","kind":"contains","from":"sym:app::Tr","to":"sym:app::Tr::K","ev":[{"file":"src/lib.rs","line":[1,1],"col":[20,36],"extractor":"rust"}]})",
        R"({"t":"edge","kind":"contains","from":"sym:app::Tr","to":"sym:app::Tr::In","ev":[{"file":"src/lib.rs","line":[1,1],"col":[37,47],"extractor":"rust"}]})"}},
  });
}

// A function whose body normalises to `bytes` bytes: "{ x ; }" is 7.
std::string fn_with_body(std::string_view name, std::size_t bytes) {
  // The normalised text is the name character repeated plus six bytes: two braces, the semicolon
  // and three spaces. For 220 bytes that makes 214 times `x`. The source itself is one byte
  // shorter, since it has no space before the semicolon. `bytes` must be above 6: a smaller value
  // would wrap around in the unsigned subtraction, and 6 leaves no expression.
  return "fn " + std::string(name) + "() { " + std::string(bytes - 6, 'x') + "; }\n";
}

// Follows one function through different surroundings. In test context its node carries the test
// role and no body digest; elsewhere it has no role, and has a digest if the body is long enough.
TEST(VisitItems, TestContextAndFingerprints) {
  // 300 bytes are well above the minimum of 220, so a missing digest below comes from the context
  // and not from the size.
  const std::string long_fn = fn_with_body("f", 300);
  // False as well when no node line matches or several do. In the module and target cases each
  // negative check therefore stands beside a positive one on the same id, which shows that the
  // node is there.
  const auto has_body = [](const Lines& lines, std::string_view id) {
    const auto found = grep(lines, {"\"node\"", id});
    return found.size() == 1 && found[0].find("\"body\":") != std::string::npos;
  };
  // Looks for the whole attribute, so a name or path that merely contains `test`, such as the
  // module `tests`, does not count.
  const auto is_test = [](const Lines& lines, std::string_view id) {
    const auto found = grep(lines, {"\"node\"", id});
    return found.size() == 1 && found[0].find("\"role\":\"test\"") != std::string::npos;
  };

  // The same function stands in a test module and in the ordinary module after it, so the second
  // pair of checks fails if the context outlives the first module.
  auto lines = visit("#[cfg(test)]\nmod tests {\n" + long_fn + "}\n" + "mod later {\n" + long_fn + "}\n");
  EXPECT_TRUE(is_test(lines, "sym:app::tests::f"));
  EXPECT_FALSE(has_body(lines, "sym:app::tests::f"));
  EXPECT_FALSE(is_test(lines, "sym:app::later::f"));
  EXPECT_TRUE(has_body(lines, "sym:app::later::f"));

  // Here the source has no attribute at all: the context comes from the options and covers the
  // whole file.
  lines = visit(long_fn, Options::test_target());
  EXPECT_TRUE(is_test(lines, "sym:app::f"));
  EXPECT_FALSE(has_body(lines, "sym:app::f"));

  // `module` is the source up to a place inside the opened module, where the function is put;
  // `test` tells whether that function should be in test context.
  struct Marker {
    std::string module;
    bool test;
  };
  // The word `test` somewhere in an attribute is not enough: negated, combined with `unix`, or
  // inside `cfg_attr`, it gives no test context, nor does `#[test]` on a module. The last row has
  // a doc comment before the attributes, the attribute twice, and an inner module that takes the
  // context from the outer one.
  for (const auto& m : std::vector<Marker>{
           {"#[cfg(not(test))] mod m { ", false},
           {"#[cfg(all(test, unix))] mod m { ", false},
           {"#[cfg_attr(test, allow(dead_code))] mod m { ", false},
           {"#[test] mod m { ", false},
           {"mod m { #![cfg(test)] ", true},
           {"/// doc\n#[cfg(test)] #[cfg(test)] mod m { mod n { ", true},
       }) {
    // The row with `mod n` opens two modules and so needs two closing braces.
    const std::string close = m.module.find("mod n") != std::string::npos ? "} }" : "}";
    // One copy of the function goes inside the module and one after it. Their ids differ, `m::f`
    // and `f`, so both nodes are written, in source order: index 0 is the inner one.
    lines = visit(m.module + long_fn + close + long_fn);
    const auto inner = grep(lines, {"\"node\"", "\"name\":\"f\""});
    // An ASSERT, because the next lines index both entries and must not run with fewer. The module
    // text in the message tells which row failed.
    ASSERT_EQ(inner.size(), 2u) << m.module;
    EXPECT_EQ(inner[0].find("\"role\":\"test\"") != std::string::npos, m.test) << m.module;
    EXPECT_EQ(inner[1].find("\"role\"") , std::string::npos) << m.module;  // the context ends with the module
  }

  // `#[test]` on a function does not make it test context.
  lines = visit("#[test]\n" + long_fn);
  // The attribute marks a single function, while the role comes from a module or the target, so
  // the function also keeps its digest.
  EXPECT_FALSE(is_test(lines, "sym:app::f"));
  EXPECT_TRUE(has_body(lines, "sym:app::f"));

  // 219 bytes give no fingerprint, 220 do.
  lines = visit(fn_with_body("small", 219) + fn_with_body("large", 220));
  // The two sizes stand on either side of the limit: 219 is below the minimum, and 220 itself
  // already counts.
  EXPECT_FALSE(has_body(lines, "sym:app::small"));
  EXPECT_TRUE(has_body(lines, "sym:app::large"));

  // Bodies that differ only in whitespace, line breaks and comments agree;
  // impls, traits and structs get no fingerprint.
  const std::string body = "{ let v = compute(alpha, beta)[0]; if v.is_empty() { return; } helper::<u8>(&v); " +
                           std::string(200, 'z') + "; }";
  // Starts as a copy and is then changed only between tokens, so both functions keep the same
  // token sequence. The 200 times `z` takes the body well over the minimum size.
  std::string spaced = body;
  // Replaces the 6 characters of `alpha,` by the same two tokens with a space, a block comment, a
  // line break and a tab around them.
  spaced.replace(spaced.find("alpha,"), 6, "alpha , /* c */\n\t");
  // Searched anew because the text has grown; 11 is the length of `{ return; }`. The line comment
  // needs the line break after it, or it would swallow the `return`.
  spaced.replace(spaced.find("{ return; }"), 11, "{\n    // why\n    return ;\n  }");
  // One body sits in a free function and the other in a method, so the digest must not depend on
  // the name or the kind of the symbol.
  lines = visit("fn a() " + body + "\nimpl S { fn b() " + spaced + " }\n");
  const auto a = grep(lines, {"\"node\"", "sym:app::a"});
  const auto b = grep(lines, {"\"node\"", "sym:app::S::b"});
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  // Cuts out the digest: `"body":"` is 8 characters long, and the value runs to the next quotation
  // mark, which a hexadecimal digest cannot contain. Without the attribute the result is empty.
  const auto body_of = [](const std::string& line) {
    const auto at = line.find("\"body\":\"");
    return at == std::string::npos ? std::string() : line.substr(at + 8, line.find('"', at + 8) - at - 8);
  };
  // Checked first because two missing digests would both be empty and compare equal.
  EXPECT_FALSE(body_of(a[0]).empty());
  EXPECT_EQ(body_of(a[0]), body_of(b[0]));
  // The impl's own line must carry no digest even though the method inside it has one; the
  // method's id reads `S::b` and so does not match `impl S`.
  EXPECT_EQ(grep(lines, {"impl S", "\"body\""}).size(), 0u);
}

TEST(VisitItems, Imports) {
  // The key is the crate name as Rust source spells it, with an underscore; the id holds the
  // package name with its hyphen, so the edges below end at `pkg:my-lib`.
  const CrateMap crates = {{"my_lib", jeq_schema::Id::package("my-lib")}};
  // The path keeps `self` and `*` as last segments, but drops a rename and a leading `::`:
  // `my_lib::Thing as T` stays `my_lib::Thing`. An external crate gets one node however many
  // leaves name it, while a workspace package gets none here. The `use` inside `f` still starts at
  // the file, with its own columns 9 to 27 as evidence, and that evidence is what keeps equal
  // imports on different lines apart.
  run({
      {"paths into the crate itself write nothing, nor does an empty group",
       "use crate::a::b; use self::x; use super::y; use std::{}; use {crate::z};", {}, {}},
      {"a group with self: two edges to one external node",
       "use shapes::{self, Circle};",
       {},
       {R"({"t":"node","id":"ext:shapes","kind":"external","attrs":{"name":"shapes"}})",
        R"({"t":"edge","kind":"imports","from":"file:src/lib.rs","to":"ext:shapes","ev":[{"file":"src/lib.rs","line":[1,1],"col":[0,27],"extractor":"rust"}],"attrs":{"path":"shapes::self"}})",
        R"({"t":"edge","kind":"imports","from":"file:src/lib.rs","to":"ext:shapes","ev":[{"file":"src/lib.rs","line":[1,1],"col":[0,27],"extractor":"rust"}],"attrs":{"path":"shapes::Circle"}})"}},
      {"a package of the workspace, a rename, a glob, a leading ::, a use in a body, attributes",
       "use my_lib::Thing as T;\n#[cfg(x)]\npub use ::std::io::*;\nfn f() { use my_lib::Thing; }",
       {},
       {R"({"t":"edge","kind":"imports","from":"file:src/lib.rs","to":"pkg:my-lib","ev":[{"file":"src/lib.rs","line":[1,1],"col":[0,23],"extractor":"rust"}],"attrs":{"path":"my_lib::Thing"}})",
        R"({"t":"node","id":"ext:std","kind":"external","attrs":{"name":"std"}})",
        R"({"t":"edge","kind":"imports","from":"file:src/lib.rs","to":"ext:std","ev":[{"file":"src/lib.rs","line":[2,3],"col":[0,21],"extractor":"rust"}],"attrs":{"path":"std::io::*"}})",
        R"({"t":"node","id":"sym:app::f","kind":"symbol","attrs":{"lang:kind":"fn","lines":1,"name":"f"}})",
        R"({"t":"edge","kind":"contains","from":"file:src/lib.rs","to":"sym:app::f","ev":[{"file":"src/lib.rs","line":[4,4],"col":[0,29],"extractor":"rust"}]})",
        R"({"t":"edge","kind":"imports","from":"file:src/lib.rs","to":"pkg:my-lib","ev":[{"file":"src/lib.rs","line":[4,4],"col":[9,27],"extractor":"rust"}],"attrs":{"path":"my_lib::Thing"}})"},
       Options::with_crates(crates)},
      {"the same leaf on two lines gives two edges",
       "use a::B;\nuse a::B;",
       {"imports"},
       {R"({"t":"edge","kind":"imports","from":"file:src/lib.rs","to":"ext:a","ev":[{"file":"src/lib.rs","line":[1,1],"col":[0,9],"extractor":"rust"}],"attrs":{"path":"a::B"}})",
        R"({"t":"edge","kind":"imports","from":"file:src/lib.rs","to":"ext:a","ev":[{"file":"src/lib.rs","line":[2,2],"col":[0,9],"extractor":"rust"}],"attrs":{"path":"a::B"}})"}},
  });
}

}  // namespace
}  // namespace jeq_rust::visit
