// Type nodes, signatures, fields and unsafe code, read off the exact fact
// lines the visitor writes for small files.
#include <gtest/gtest.h>

#include "rust/visit/visitor_test_util.hpp"

namespace jeq_rust::visit {
namespace {

using testing::Case;
using testing::grep;
using testing::run;
using testing::visit;
using Lines = std::vector<std::string>;

// The type lines of `fn f() -> <ty>`: nodes and type_arg edges, in order.
Lines types_of(const std::string& ty) {
  // The type is placed as the return type of a function with an empty body, so `Vec<u8>` is
  // visited as `fn f() -> Vec<u8> {}`. That also produces lines for the function itself, such as
  // its symbol node and its returns edge, which the filter below drops so the expectations speak
  // of types alone.
  Lines out;
  // Both needles are needed. The closing quote in `"kind":"type"` stops it from matching
  // `"kind":"type_arg"`, so the edges have to be asked for separately. The returns edge names a
  // `type:` id but holds neither needle, and so falls away.
  for (auto& l : visit("fn f() -> " + ty + " {}"))
    if (l.find("\"kind\":\"type\"") != std::string::npos || l.find("\"type_arg\"") != std::string::npos)
      out.push_back(l);
  // Lines keep the order in which the visitor wrote them, and nothing is sorted or merged, so a
  // change in the order of writing shows up as a failure in the test below.
  return out;
}

// Pins the order in which type_node works: the type's own node first, then for each argument that
// argument's node, everything below it, and last the edge that leads to it. An edge therefore
// follows the whole subtree of its target. In `((&[Box<u8>; 2]))` the edge from `Box<u8>` to `u8`
// comes before the edge from the outer type to `Box<u8>`. Changing the recursion in type_args to
// write edges first would break these expectations even though the set of facts stayed the same.
TEST(VisitTypeNodes, NodesAndTypeArguments) {
  // One type and the complete list of type lines it must give.
  struct TypeCase {
    // Rust source, spaced as a person might write it. The ids expected for it are in compact form,
    // so `Result<T, T>` is looked for as `type:Result<T,T>`.
    std::string ty;
    // Compared as a whole list, so a missing line, an extra one or a swapped pair all fail. A new
    // case needs every node and edge, down to the innermost argument.
    Lines expected;
  };
  // Positions count type arguments only. In `Foo<'a, 3, { N }, dyn Tr + Send, T>` the lifetime,
  // the literal and the block are skipped, which puts `dyn Tr+Send` at 0 and `T` at 1.
  // `Iterator<Item = u8>` has a binding and no type argument, so it gives a single node. In
  // `Result<T, T>` the second `T` adds neither a node nor an edge, and only position 0 remains.
  // `&HashMap<String, u32>` keeps its `&` in the id, takes `HashMap` as base and owns both
  // argument edges itself, with no node for the type without the reference.
  const std::vector<TypeCase> cases = {
      {"Vec<u8>",
       {R"j({"t":"node","id":"type:Vec<u8>","kind":"type","attrs":{"base":"Vec","text":"Vec<u8>"}})j",
        R"j({"t":"node","id":"type:u8","kind":"type","attrs":{"base":"u8","text":"u8"}})j",
        R"j({"t":"edge","kind":"type_arg","from":"type:Vec<u8>","to":"type:u8","attrs":{"position":0}})j"}},
      {"&HashMap<String, u32>",
       {R"j({"t":"node","id":"type:&HashMap<String,u32>","kind":"type","attrs":{"base":"HashMap","text":"&HashMap<String,u32>"}})j",
        R"j({"t":"node","id":"type:String","kind":"type","attrs":{"base":"String","text":"String"}})j",
        R"j({"t":"edge","kind":"type_arg","from":"type:&HashMap<String,u32>","to":"type:String","attrs":{"position":0}})j",
        R"j({"t":"node","id":"type:u32","kind":"type","attrs":{"base":"u32","text":"u32"}})j",
        R"j({"t":"edge","kind":"type_arg","from":"type:&HashMap<String,u32>","to":"type:u32","attrs":{"position":1}})j"}},
      {"Result<T, T>",
       {R"j({"t":"node","id":"type:Result<T,T>","kind":"type","attrs":{"base":"Result","text":"Result<T,T>"}})j",
        R"j({"t":"node","id":"type:T","kind":"type","attrs":{"base":"T","text":"T"}})j",
        R"j({"t":"edge","kind":"type_arg","from":"type:Result<T,T>","to":"type:T","attrs":{"position":0}})j"}},
      {"Option<&str>",
       {R"j({"t":"node","id":"type:Option<&str>","kind":"type","attrs":{"base":"Option","text":"Option<&str>"}})j",
        R"j({"t":"node","id":"type:&str","kind":"type","attrs":{"base":"str","text":"&str"}})j",
        R"j({"t":"edge","kind":"type_arg","from":"type:Option<&str>","to":"type:&str","attrs":{"position":0}})j"}},
      {"Iterator<Item = u8>",
       {R"j({"t":"node","id":"type:Iterator<Item=u8>","kind":"type","attrs":{"base":"Iterator","text":"Iterator<Item=u8>"}})j"}},
      {"&Vec<String>",
       {R"j({"t":"node","id":"type:&Vec<String>","kind":"type","attrs":{"base":"Vec","text":"&Vec<String>"}})j",
        R"j({"t":"node","id":"type:String","kind":"type","attrs":{"base":"String","text":"String"}})j",
        R"j({"t":"edge","kind":"type_arg","from":"type:&Vec<String>","to":"type:String","attrs":{"position":0}})j"}},
      {"Foo<'a, 3, { N }, dyn Tr + Send, T>",
       {R"j({"t":"node","id":"type:Foo<'a,3,{N},dyn Tr+Send,T>","kind":"type","attrs":{"base":"Foo","text":"Foo<'a,3,{N},dyn Tr+Send,T>"}})j",
        R"j({"t":"node","id":"type:dyn Tr+Send","kind":"type","attrs":{"text":"dyn Tr+Send"}})j",
        R"j({"t":"edge","kind":"type_arg","from":"type:Foo<'a,3,{N},dyn Tr+Send,T>","to":"type:dyn Tr+Send","attrs":{"position":0}})j",
        R"j({"t":"node","id":"type:T","kind":"type","attrs":{"base":"T","text":"T"}})j",
        R"j({"t":"edge","kind":"type_arg","from":"type:Foo<'a,3,{N},dyn Tr+Send,T>","to":"type:T","attrs":{"position":1}})j"}},
      {"((&[Box<u8>; 2]))",
       {R"j({"t":"node","id":"type:((&[Box<u8>;2]))","kind":"type","attrs":{"text":"((&[Box<u8>;2]))"}})j",
        R"j({"t":"node","id":"type:Box<u8>","kind":"type","attrs":{"base":"Box","text":"Box<u8>"}})j",
        R"j({"t":"node","id":"type:u8","kind":"type","attrs":{"base":"u8","text":"u8"}})j",
        R"j({"t":"edge","kind":"type_arg","from":"type:Box<u8>","to":"type:u8","attrs":{"position":0}})j",
        R"j({"t":"edge","kind":"type_arg","from":"type:((&[Box<u8>;2]))","to":"type:Box<u8>","attrs":{"position":0}})j"}},
      {"(u8, (u8,), ())",
       {R"j({"t":"node","id":"type:(u8,(u8,),())","kind":"type","attrs":{"text":"(u8,(u8,),())"}})j",
        R"j({"t":"node","id":"type:u8","kind":"type","attrs":{"base":"u8","text":"u8"}})j",
        R"j({"t":"edge","kind":"type_arg","from":"type:(u8,(u8,),())","to":"type:u8","attrs":{"position":0}})j",
        R"j({"t":"node","id":"type:(u8,)","kind":"type","attrs":{"text":"(u8,)"}})j",
        R"j({"t":"edge","kind":"type_arg","from":"type:(u8,)","to":"type:u8","attrs":{"position":0}})j",
        R"j({"t":"edge","kind":"type_arg","from":"type:(u8,(u8,),())","to":"type:(u8,)","attrs":{"position":1}})j",
        R"j({"t":"node","id":"type:()","kind":"type","attrs":{"text":"()"}})j",
        R"j({"t":"edge","kind":"type_arg","from":"type:(u8,(u8,),())","to":"type:()","attrs":{"position":2}})j"}},
      {"a::B<u8>::C<*const u8, fn(u16) -> u16, impl Fn(u32)>",
       {R"j({"t":"node","id":"type:a::B<u8>::C<*const u8,fn(u16)->u16,impl Fn(u32)>","kind":"type","attrs":{"base":"C","text":"a::B<u8>::C<*const u8,fn(u16)->u16,impl Fn(u32)>"}})j",
        R"j({"t":"node","id":"type:*const u8","kind":"type","attrs":{"text":"*const u8"}})j",
        R"j({"t":"edge","kind":"type_arg","from":"type:a::B<u8>::C<*const u8,fn(u16)->u16,impl Fn(u32)>","to":"type:*const u8","attrs":{"position":0}})j",
        R"j({"t":"node","id":"type:fn(u16)->u16","kind":"type","attrs":{"text":"fn(u16)->u16"}})j",
        R"j({"t":"edge","kind":"type_arg","from":"type:a::B<u8>::C<*const u8,fn(u16)->u16,impl Fn(u32)>","to":"type:fn(u16)->u16","attrs":{"position":1}})j",
        R"j({"t":"node","id":"type:impl Fn(u32)","kind":"type","attrs":{"text":"impl Fn(u32)"}})j",
        R"j({"t":"edge","kind":"type_arg","from":"type:a::B<u8>::C<*const u8,fn(u16)->u16,impl Fn(u32)>","to":"type:impl Fn(u32)","attrs":{"position":2}})j"}},
  };
  // Expectations do not stop the loop, so one run reports each failing case, and the streamed type
  // text tells which one it was. Types without a path name are checked by the absence of `base`:
  // tuples, `()`, `*const u8`, `fn(u16)->u16` and `impl Fn(u32)`. The last three also give no
  // nodes for the types inside them. In `a::B<u8>::C<..>` the base is `C`, and the `u8` belonging
  // to `B` is not written, because only the last segment's arguments are followed.
  for (const auto& c : cases) EXPECT_EQ(types_of(c.ty), c.expected) << c.ty;
}

// Covers the places where types are attached to symbols: parameters, return types, struct fields
// and enum variants. In the evidence, lines count from 1 and include the last one, while columns
// count from 0 and stop before the end. `x: u32` in the first case starts at column 21, is 6
// characters long and so reads `[21,27]`. A span keeps the source's own spacing although the id
// does not: `Vec < u8 >` gives `[10,20]` and `Vec<u8>` gives `[10,17]`, both pointing at
// `type:Vec<u8>`.
TEST(VisitTypeNodes, SignaturesAndFields) {
  // The receiver takes position 0 without an edge, so `y` in `g` is at 1, and its span `[54,68]`
  // starts at `#[a]`. A tuple pattern has no single name and is written as `_`. Needles match
  // anywhere in a line: `type` also catches a param edge through its `type:` target, and `Shape`
  // leaves out the nodes of `f64` and `u8`. With no needles, as for `Meters`, the whole stream is
  // compared. The node of a declared type has no `base`, unlike one written for a use of a type. A
  // field's span begins at its doc comment, hence lines `[2,3]`.
  run({
      {"the receiver counts but gets no edge",
       "impl S { fn f(&self, x: u32) {} fn g(self: Box<Self>, #[a] mut y: u8, ref z: u8, (a, b): (u32, u32)) {} }",
       {"\"param\""},
       {R"j({"t":"edge","kind":"param","from":"sym:app::S::f","to":"type:u32","ev":[{"file":"src/lib.rs","line":[1,1],"col":[21,27],"extractor":"rust"}],"attrs":{"name":"x","position":1}})j",
        R"j({"t":"edge","kind":"param","from":"sym:app::S::g","to":"type:u8","ev":[{"file":"src/lib.rs","line":[1,1],"col":[54,68],"extractor":"rust"}],"attrs":{"name":"y","position":1}})j",
        R"j({"t":"edge","kind":"param","from":"sym:app::S::g","to":"type:u8","ev":[{"file":"src/lib.rs","line":[1,1],"col":[70,79],"extractor":"rust"}],"attrs":{"name":"z","position":2}})j",
        R"j({"t":"edge","kind":"param","from":"sym:app::S::g","to":"type:(u32,u32)","ev":[{"file":"src/lib.rs","line":[1,1],"col":[81,99],"extractor":"rust"}],"attrs":{"name":"_","position":3}})j"}},
      {"a tuple pattern's type: one type_arg edge, the second repeats it",
       "fn f((a, b): (u32, u32)) {}",
       {"type"},
       {R"j({"t":"node","id":"type:(u32,u32)","kind":"type","attrs":{"text":"(u32,u32)"}})j",
        R"j({"t":"node","id":"type:u32","kind":"type","attrs":{"base":"u32","text":"u32"}})j",
        R"j({"t":"edge","kind":"type_arg","from":"type:(u32,u32)","to":"type:u32","attrs":{"position":0}})j",
        R"j({"t":"edge","kind":"param","from":"sym:app::f","to":"type:(u32,u32)","ev":[{"file":"src/lib.rs","line":[1,1],"col":[5,23],"extractor":"rust"}],"attrs":{"name":"_","position":0}})j"}},
      {"two functions with one return type write its node once; no arrow, no returns edge",
       "fn a() -> Vec < u8 > {}\nfn b() -> Vec<u8> {}\nfn c() {}",
       {"Vec"},
       {R"j({"t":"node","id":"type:Vec<u8>","kind":"type","attrs":{"base":"Vec","text":"Vec<u8>"}})j",
        R"j({"t":"edge","kind":"type_arg","from":"type:Vec<u8>","to":"type:u8","attrs":{"position":0}})j",
        R"j({"t":"edge","kind":"returns","from":"sym:app::a","to":"type:Vec<u8>","ev":[{"file":"src/lib.rs","line":[1,1],"col":[10,20],"extractor":"rust"}]})j",
        R"j({"t":"edge","kind":"returns","from":"sym:app::b","to":"type:Vec<u8>","ev":[{"file":"src/lib.rs","line":[2,2],"col":[10,17],"extractor":"rust"}]})j"}},
      {"a tuple struct's fields are named by index, from their attributes and visibility",
       "struct Meters(f64, #[a] pub String);",
       {},
       {R"j({"t":"node","id":"sym:app::Meters","kind":"symbol","attrs":{"lang:kind":"struct","lines":1,"name":"Meters"}})j",
        R"j({"t":"edge","kind":"contains","from":"file:src/lib.rs","to":"sym:app::Meters","ev":[{"file":"src/lib.rs","line":[1,1],"col":[0,36],"extractor":"rust"}]})j",
        R"j({"t":"node","id":"type:Meters","kind":"type","attrs":{"text":"Meters"}})j",
        R"j({"t":"edge","kind":"defines","from":"sym:app::Meters","to":"type:Meters"})j",
        R"j({"t":"node","id":"type:f64","kind":"type","attrs":{"base":"f64","text":"f64"}})j",
        R"j({"t":"edge","kind":"has_field","from":"type:Meters","to":"type:f64","ev":[{"file":"src/lib.rs","line":[1,1],"col":[14,17],"extractor":"rust"}],"attrs":{"name":"0"}})j",
        R"j({"t":"node","id":"type:String","kind":"type","attrs":{"base":"String","text":"String"}})j",
        R"j({"t":"edge","kind":"has_field","from":"type:Meters","to":"type:String","ev":[{"file":"src/lib.rs","line":[1,1],"col":[19,34],"extractor":"rust"}],"attrs":{"name":"1"}})j"}},
      {"enum variants: a type node and defines edge each, fields on the variant",
       "enum Shape { Unit, Circle { r: f64 }, Pair(u8) = 3 }",
       {"Shape"},
       {R"j({"t":"node","id":"sym:app::Shape","kind":"symbol","attrs":{"lang:kind":"enum","lines":1,"name":"Shape"}})j",
        R"j({"t":"edge","kind":"contains","from":"file:src/lib.rs","to":"sym:app::Shape","ev":[{"file":"src/lib.rs","line":[1,1],"col":[0,52],"extractor":"rust"}]})j",
        R"j({"t":"node","id":"type:Shape","kind":"type","attrs":{"text":"Shape"}})j",
        R"j({"t":"edge","kind":"defines","from":"sym:app::Shape","to":"type:Shape"})j",
        R"j({"t":"node","id":"type:Shape::Unit","kind":"type","attrs":{"text":"Shape::Unit"}})j",
        R"j({"t":"edge","kind":"defines","from":"sym:app::Shape","to":"type:Shape::Unit"})j",
        R"j({"t":"node","id":"type:Shape::Circle","kind":"type","attrs":{"text":"Shape::Circle"}})j",
        R"j({"t":"edge","kind":"defines","from":"sym:app::Shape","to":"type:Shape::Circle"})j",
        R"j({"t":"edge","kind":"has_field","from":"type:Shape::Circle","to":"type:f64","ev":[{"file":"src/lib.rs","line":[1,1],"col":[28,34],"extractor":"rust"}],"attrs":{"name":"r"}})j",
        R"j({"t":"node","id":"type:Shape::Pair","kind":"type","attrs":{"text":"Shape::Pair"}})j",
        R"j({"t":"edge","kind":"defines","from":"sym:app::Shape","to":"type:Shape::Pair"})j",
        R"j({"t":"edge","kind":"has_field","from":"type:Shape::Pair","to":"type:u8","ev":[{"file":"src/lib.rs","line":[1,1],"col":[43,45],"extractor":"rust"}],"attrs":{"name":"0"}})j"}},
      {"a reference field writes no node for what it refers to; spacing does not matter",
       "struct V<'a> {\n  /// doc\n  pub name: &'a str,\n  a: Vec<u8>,\n  b: Vec < u8 >,\n}\nstruct Unit;",
       {"\"node\""},
       {R"j({"t":"node","id":"sym:app::V","kind":"symbol","attrs":{"lang:kind":"struct","lines":6,"name":"V"}})j",
        R"j({"t":"node","id":"type:V","kind":"type","attrs":{"text":"V"}})j",
        R"j({"t":"node","id":"type:&'a str","kind":"type","attrs":{"base":"str","text":"&'a str"}})j",
        R"j({"t":"node","id":"type:Vec<u8>","kind":"type","attrs":{"base":"Vec","text":"Vec<u8>"}})j",
        R"j({"t":"node","id":"type:u8","kind":"type","attrs":{"base":"u8","text":"u8"}})j",
        R"j({"t":"node","id":"sym:app::Unit","kind":"symbol","attrs":{"lang:kind":"struct","lines":1,"name":"Unit"}})j",
        R"j({"t":"node","id":"type:Unit","kind":"type","attrs":{"text":"Unit"}})j"}},
      {"the field's span starts at its doc comment",
       "struct V {\n  /// doc\n  pub name: u8,\n}",
       {"has_field"},
       {R"j({"t":"edge","kind":"has_field","from":"type:V","to":"type:u8","ev":[{"file":"src/lib.rs","line":[2,3],"col":[2,14],"extractor":"rust"}],"attrs":{"name":"name"}})j"}},
  });
}

// Each form of unsafe code gives an edge to `cap:unsafe` whose `form` tells the forms apart. Edges
// with the same two ends are kept when their evidence differs: the nested blocks in `S::m` give
// `[29,54]` and `[38,52]`. The source of a block's edge is the enclosing symbol, even through a
// closure. A block in a top-level constant belongs to the file, and one in a trait's default
// method belongs to the trait. Also pinned is what gives no edge: functions declared in traits and
// `extern` blocks, `unsafe trait`, and a `static mut` inside `extern`.
TEST(VisitUnsafe, EveryForm) {
  // For `m` the span `[6,44]` skips `pub ` and runs to the end of `where T: X`; `n` has neither
  // return type nor where clause and stops after `)`. `Pair<T, U>` has `generics` 2 but `bounded`
  // false, because `U: Send` does not make up for the unbound `T`. `Ptr<T>` with `T: Send` has 1
  // and true. `Handle` has no parameters, so both attributes are absent, and `Arena<T>` lacks them
  // because its trait is neither Send nor Sync. `fn(T)` has no base name and appears as `?` in the
  // symbol.
  run({
      {"unsafe fn: the signature from its first keyword to the where clause",
       "impl S {\n  pub unsafe fn m<T>(&self) -> u8 where T: X { 0 }\n  const unsafe extern \"C\" fn n() {}\n}\n"
       "trait Tr { unsafe fn d(); unsafe fn e() {} }\nextern \"C\" { fn ext(); }\nunsafe trait U {}",
       {"unsafe_at"},
       {R"j({"t":"edge","kind":"unsafe_at","from":"sym:app::S::m","to":"cap:unsafe","ev":[{"file":"src/lib.rs","line":[2,2],"col":[6,44],"extractor":"rust"}],"attrs":{"form":"unsafe fn"}})j",
        R"j({"t":"edge","kind":"unsafe_at","from":"sym:app::S::n","to":"cap:unsafe","ev":[{"file":"src/lib.rs","line":[3,3],"col":[2,32],"extractor":"rust"}],"attrs":{"form":"unsafe fn"}})j"}},
      {"unsafe blocks: the enclosing symbol, through closures; the file at the top level",
       "impl S { fn m() { let f = || unsafe { unsafe { g() } }; } }\nconst K: u8 = unsafe { 1 };\n"
       "trait Tr { fn d() { unsafe {} } }",
       {"unsafe_at"},
       {R"j({"t":"edge","kind":"unsafe_at","from":"sym:app::S::m","to":"cap:unsafe","ev":[{"file":"src/lib.rs","line":[1,1],"col":[29,54],"extractor":"rust"}],"attrs":{"form":"unsafe block"}})j",
        R"j({"t":"edge","kind":"unsafe_at","from":"sym:app::S::m","to":"cap:unsafe","ev":[{"file":"src/lib.rs","line":[1,1],"col":[38,52],"extractor":"rust"}],"attrs":{"form":"unsafe block"}})j",
        R"j({"t":"edge","kind":"unsafe_at","from":"file:src/lib.rs","to":"cap:unsafe","ev":[{"file":"src/lib.rs","line":[2,2],"col":[14,26],"extractor":"rust"}],"attrs":{"form":"unsafe block"}})j",
        R"j({"t":"edge","kind":"unsafe_at","from":"sym:app::Tr","to":"cap:unsafe","ev":[{"file":"src/lib.rs","line":[3,3],"col":[20,29],"extractor":"rust"}],"attrs":{"form":"unsafe block"}})j"}},
      {"an unsafe block that is all of a macro's body", "fn r(p: *const u8) { dbg!(unsafe { *p }); }",
       {"unsafe_at"},
       {R"j({"t":"edge","kind":"unsafe_at","from":"sym:app::r","to":"cap:unsafe","ev":[{"file":"src/lib.rs","line":[1,1],"col":[26,39],"extractor":"rust"}],"attrs":{"form":"unsafe block"}})j"}},
      {"static mut; a plain static writes only its symbol; the capability is declared once",
       "static mut COUNTER: u32 = 0;\nstatic PLAIN: u32 = 0;\nextern \"C\" { static mut E: u8; }",
       {},
       {R"j({"t":"node","id":"sym:app::COUNTER","kind":"symbol","attrs":{"lang:kind":"static","lines":1,"name":"COUNTER"}})j",
        R"j({"t":"edge","kind":"contains","from":"file:src/lib.rs","to":"sym:app::COUNTER","ev":[{"file":"src/lib.rs","line":[1,1],"col":[0,28],"extractor":"rust"}]})j",
        R"j({"t":"node","id":"cap:unsafe","kind":"capability","attrs":{"name":"unsafe"}})j",
        R"j({"t":"edge","kind":"unsafe_at","from":"sym:app::COUNTER","to":"cap:unsafe","ev":[{"file":"src/lib.rs","line":[1,1],"col":[0,28],"extractor":"rust"}],"attrs":{"form":"static mut"}})j",
        R"j({"t":"node","id":"sym:app::PLAIN","kind":"symbol","attrs":{"lang:kind":"static","lines":1,"name":"PLAIN"}})j",
        R"j({"t":"edge","kind":"contains","from":"file:src/lib.rs","to":"sym:app::PLAIN","ev":[{"file":"src/lib.rs","line":[2,2],"col":[0,22],"extractor":"rust"}]})j"}},
      {"unsafe impl: trait, and for Send and Sync the generics and whether they are bound",
       "#[doc = \"x\"]\nunsafe impl<T: Send> Send for Ptr<T> {}\nunsafe impl Sync for Handle {}\n"
       "unsafe impl<T> GlobalAlloc for Arena<T> {}\nunsafe impl<T, U: Send> std::marker::Send for Pair<T, U> {}\n"
       "impl<T> Send for Safe<T> {}\nunsafe impl<T> Tr for fn(T) {}",
       {"unsafe_at"},
       {R"j({"t":"edge","kind":"unsafe_at","from":"sym:app::<Ptr as Send>","to":"cap:unsafe","ev":[{"file":"src/lib.rs","line":[1,2],"col":[0,39],"extractor":"rust"}],"attrs":{"bounded":true,"form":"unsafe impl","generics":1,"trait":"Send"}})j",
        R"j({"t":"edge","kind":"unsafe_at","from":"sym:app::<Handle as Sync>","to":"cap:unsafe","ev":[{"file":"src/lib.rs","line":[3,3],"col":[0,30],"extractor":"rust"}],"attrs":{"form":"unsafe impl","trait":"Sync"}})j",
        R"j({"t":"edge","kind":"unsafe_at","from":"sym:app::<Arena as GlobalAlloc>","to":"cap:unsafe","ev":[{"file":"src/lib.rs","line":[4,4],"col":[0,42],"extractor":"rust"}],"attrs":{"form":"unsafe impl","trait":"GlobalAlloc"}})j",
        R"j({"t":"edge","kind":"unsafe_at","from":"sym:app::<Pair as Send>","to":"cap:unsafe","ev":[{"file":"src/lib.rs","line":[5,5],"col":[0,59],"extractor":"rust"}],"attrs":{"bounded":false,"form":"unsafe impl","generics":2,"trait":"Send"}})j",
        R"j({"t":"edge","kind":"unsafe_at","from":"sym:app::<? as Tr>","to":"cap:unsafe","ev":[{"file":"src/lib.rs","line":[7,7],"col":[0,30],"extractor":"rust"}],"attrs":{"form":"unsafe impl","trait":"Tr"}})j"}},
      {"an inherent unsafe impl has no trait attribute; unsafe_at has no role in tests",
       "#[cfg(test)] mod t { unsafe impl S {} }",
       {"unsafe_at"},
       {R"j({"t":"edge","kind":"unsafe_at","from":"sym:app::t::impl S","to":"cap:unsafe","ev":[{"file":"src/lib.rs","line":[1,1],"col":[21,37],"extractor":"rust"}],"attrs":{"form":"unsafe impl"}})j"}},
  });
}

}  // namespace
}  // namespace jeq_rust::visit
