// The pure pieces of the file visitor, read off small parsed snippets.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jeq_schema/digest.hpp"
#include "rust/syntax/syntax.hpp"
#include "rust/visit/fingerprint.hpp"
#include "rust/visit/test_attr.hpp"
#include "rust/visit/thread_bounds.hpp"
#include "rust/visit/type_text.hpp"
#include "rust/visit/use_tree.hpp"

namespace jeq_rust::visit {
namespace {

using syntax::Node;

// Keeps the tree beside the nodes found in it, so a test holds both while it reads the nodes.
struct Parsed {
  syntax::Tree tree;
  std::vector<Node> found;
};

// Gathers the nodes of one kind in the order the walk enters them. It answers `into` for matches
// too, so a match inside another is found. `kind` is a view: set it before the walk and keep its
// text alive until the walk ends.
struct Collect : syntax::Visitor {
  std::string_view kind;
  std::vector<Node> found;
  syntax::Step enter(const Node& n) override {
    if (n.is(kind)) found.push_back(n);
    return syntax::Step::into;
  }
};

Parsed parse(std::string_view text, std::string_view kind) {
  syntax::Parser p;
  auto t = p.parse(text);
  EXPECT_TRUE(t.has_value()) << text;
  // EXPECT_TRUE records the failure but does not stop, so an empty tree takes the place of the
  // missing one and `*t` below stays valid.
  if (!t) t = p.parse_unchecked("");
  Collect c;
  c.kind = kind;
  syntax::walk(t->root(), c);
  return {std::move(*t), std::move(c.found)};
}

// The aliased type of `type X = <ty>;`.
Parsed alias(const std::string& ty) {
  auto p = parse("type X = " + ty + ";", "type_item");
  // Swaps the whole item for its `type` field. With no item found the list stays empty, and the
  // caller's size check reports it.
  if (!p.found.empty()) p.found = {p.found[0].field("type")};
  return p;
}

TEST(VisitTypes, CanonicalTextAndBaseName) {
  struct Case {
    std::string source;
    std::string text;
    std::string base;  // "" for none
  };
  // A space stays only where two words would run together: `mut Vec` keeps it, `mut [u8]` becomes
  // `mut[u8]`. The base name looks through references and parentheses, so `((Rc<Node>))` gives
  // `Rc` while its text keeps both pairs.
  const std::vector<Case> cases = {
      {"Vec < u8 >", "Vec<u8>", "Vec"},
      {"std::collections::HashMap<String, u32>", "std::collections::HashMap<String,u32>", "HashMap"},
      {"&'a mut [u8]", "&'a mut[u8]", ""},
      {"Option<Box<dyn Error + Send>>", "Option<Box<dyn Error+Send>>", "Option"},
      {"[u8; 4]", "[u8;4]", ""},
      {"(u32, String)", "(u32,String)", ""},
      {"impl Fn(&str) -> bool", "impl Fn(&str)->bool", ""},
      {"*const c_void", "*const c_void", ""},
      {"&'a mut Vec<u8>", "&'a mut Vec<u8>", "Vec"},
      {"std::string::String", "std::string::String", "String"},
      {"((Rc<Node>))", "((Rc<Node>))", "Rc"},
      {"&'a str", "&'a str", "str"},
      {"(u32, u32)", "(u32,u32)", ""},
      {"dyn Error", "dyn Error", ""},
      {"<T as Tr>::Out", "<T as Tr>::Out", "Out"},
      {"fn(u8) -> u8", "fn(u8)->u8", ""},
      {"()", "()", ""},
      {"!", "!", ""},
      {"Vec<_>", "Vec<_>", "Vec"},
      {"_", "_", ""},
      {"r#type::Ä<T>", "r#type::Ä<T>", "Ä"},
  };
  for (const auto& c : cases) {
    const auto p = alias(c.source);
    ASSERT_EQ(p.found.size(), 1u) << c.source;
    EXPECT_EQ(type_text(p.found[0]), c.text) << c.source;
    EXPECT_EQ(std::string(base_name(p.found[0]).value_or("")), c.base) << c.source;
  }
}

TEST(VisitTypes, SendSyncTable) {
  struct Case {
    std::string impl;
    std::vector<std::string> params;
    bool bounded;
  };
  // Either trait counts for either impl, so `T: Sync` satisfies a `Send` impl. One unbounded
  // parameter is enough to fail: in `Pair<T, U>` only `U` is bounded. A bound on `Ptr<T>` is not
  // one on `T`, and with no parameter in the self type the answer is true.
  const std::vector<Case> cases = {
      {"unsafe impl<T> Send for Ptr<T> {}", {"T"}, false},
      {"unsafe impl<T: Send> Send for Ptr<T> {}", {"T"}, true},
      {"unsafe impl<T> Sync for Ptr<T> where T: Sync {}", {"T"}, true},
      {"unsafe impl<T: Sync> Send for Ptr<T> {}", {"T"}, true},
      {"unsafe impl<T, U: Send> Send for Pair<T, U> {}", {"T", "U"}, false},
      {"unsafe impl<T> Send for Ptr<T> where Ptr<T>: Sync {}", {"T"}, false},
      {"unsafe impl Send for Handle {}", {}, true},
      {"unsafe impl<'a> Sync for View<'a> {}", {}, true},
      {"unsafe impl<T> Send for Handle {}", {}, true},
      {"unsafe impl<T: std::marker::Send + 'static> Send for P<T> {}", {"T"}, true},
      {"unsafe impl<T: ?Sized + Sync, const N: usize> Send for A<T, N> {}", {"T"}, true},
      {"unsafe impl<T, U> Send for P<(T,[U;2])> where T: Copy, U: Sync + Send, T: Send {}", {"T", "U"}, true},
      {"unsafe impl<T> Send for P<T> where for<'a> T: Send {}", {"T"}, true},
  };
  for (const auto& c : cases) {
    const auto p = parse(c.impl, "impl_item");
    ASSERT_EQ(p.found.size(), 1u) << c.impl;
    const auto names = params_in_self_type(p.found[0]);
    EXPECT_EQ(names, c.params) << c.impl;
    EXPECT_EQ(thread_bound_on_all(p.found[0], names), c.bounded) << c.impl;
  }
}

TEST(VisitAttrs, CfgTestMarker) {
  struct Case {
    std::string attr;
    bool test;
  };
  // Reading stops at the first argument that is not a bare path. So `cfg(test, feature = "x")`
  // counts, while the same two the other way round do not, and a `test` nested in `not`, `all` or
  // `any` is not seen.
  const std::vector<Case> cases = {
      {"#[cfg(test)]", true},
      {"#[cfg(unix, test)]", true},
      {"#[cfg(test, feature = \"x\")]", true},
      {"#[cfg(not(test))]", false},
      {"#[cfg(all(test, unix))]", false},
      {"#[cfg(any(test, feature = \"x\"))]", false},
      {"#[cfg(feature = \"x\", test)]", false},
      {"#[cfg_attr(test, allow(dead_code))]", false},
      {"#[cfg]", false},
      {"#[::cfg(test)]", false},
      {"#[cfg(tests)]", false},
      {"#[cfg(a::test)]", false},
  };
  for (const auto& c : cases) {
    const auto p = parse(c.attr + "\nmod m {}", "attribute_item");
    ASSERT_EQ(p.found.size(), 1u) << c.attr;
    EXPECT_EQ(is_cfg_test_attr(p.found[0]), c.test) << c.attr;
  }
}

TEST(VisitUse, LeafPaths) {
  struct Case {
    std::string use;
    std::vector<std::string> leaves;
  };
  // A leaf is the full path through the braces: a rename leaves no trace, `*` and `self` stay as
  // last segments, a leading `::` is dropped, and empty braces yield nothing.
  const std::vector<Case> cases = {
      {"use a::b::c;", {"a::b::c"}},
      {"use a::b as x;", {"a::b"}},
      {"use a::*;", {"a::*"}},
      {"use a::{b, c::d};", {"a::b", "a::c::d"}},
      {"use a::{self, b};", {"a::self", "a::b"}},
      {"use a::{};", {}},
      {"use ::std::{fmt, io::{self as sio, Read}};", {"std::fmt", "std::io::self", "std::io::Read"}},
      {"use {x, y::*};", {"x", "y::*"}},
      {"use super::super::z;", {"super::super::z"}},
      {"use crate::a::*;", {"crate::a::*"}},
  };
  for (const auto& c : cases) {
    const auto p = parse(c.use, "use_declaration");
    ASSERT_EQ(p.found.size(), 1u) << c.use;
    std::vector<std::string> prefix;
    std::vector<std::vector<std::string>> leaves;
    use_leaves(p.found[0].field("argument"), prefix, leaves);
    // The prefix went in empty and must come out empty, whatever nesting lay between.
    EXPECT_TRUE(prefix.empty());
    std::vector<std::string> joined;
    for (const auto& l : leaves) {
      std::string s;
      for (const auto& seg : l) s += (s.empty() ? "" : "::") + seg;
      joined.push_back(s);
    }
    EXPECT_EQ(joined, c.leaves) << c.use;
  }
}

// A function whose body normalises to exactly `bytes` bytes.
std::string body_of_size(std::size_t bytes) {
  // "{ x ; }" is 7 bytes; each "x" more adds one.
  return "fn f() { " + std::string(bytes - 6, 'x') + "; }";
}

// `at(0)` throws when the snippet held no function, rather than reading past the end.
Node body(const Parsed& p) { return p.found.at(0).field("body"); }

// Sizes 219 and 220 sit on either side of the limit: the first gets no fingerprint, the second
// does. body_of_size(219) writes 213 `x`, and the braces, semicolon and spaces add the other 6.
TEST(VisitFingerprint, ThresholdAndNormalisation) {
  const auto small = parse(body_of_size(219), "function_item");
  EXPECT_EQ(normalised_body(body(small)).size(), 219u);
  EXPECT_FALSE(body_fingerprint(body(small)));
  const auto large = parse(body_of_size(220), "function_item");
  EXPECT_EQ(normalised_body(body(large)).size(), 220u);
  ASSERT_TRUE(body_fingerprint(body(large)));
  EXPECT_EQ(*body_fingerprint(body(large)), fmt::format("{:x}", jeq_schema::digest(normalised_body(body(large)))));

  // `a` and `b` have the same tokens and differ only in spacing, line breaks and comments, so they
  // must normalise to one text.
  const std::string a = "fn f() { let v = call(a, b)[0]; if v.is_empty() { return; } g::<u8>(&v); {} }";
  const std::string b =
      "fn f() {\n  // a comment\n  let v = call( a,b ) [ 0 ] ;\n  if v.is_empty() {\n    return;\n  }\n"
      "  /* more */ g :: < u8 > ( & v ) ;\n  { }\n}";
  EXPECT_EQ(normalised_body(body(parse(a, "function_item"))), normalised_body(body(parse(b, "function_item"))));
  EXPECT_EQ(normalised_body(body(parse(a, "function_item"))),
            "{ let v = call (a , b) [0] ; if v . is_empty () { return ; } g :: < u8 > (& v) ; {} }");
  // White space inside a string literal is squeezed as well: a space, no-break space, newline and
  // space become one space.
  EXPECT_EQ(normalised_body(body(parse("fn f() { \"a \u00a0\n b\"; 'l: loop {} }", "function_item"))),
            "{ \"a b\" ; 'l : loop {} }");
  // Non-ASCII text between ASCII runs: kept, and its own white space squeezed.
  EXPECT_EQ(normalised_body(body(parse("fn f() { \"a\u00e9\u2003\u00e9b\u3000\"; }", "function_item"))),
            "{ \"a\u00e9 \u00e9b \" ; }");
}

TEST(VisitFingerprint, WrittenWithoutLeadingZeros) {
  // One body in sixteen has a digest whose top nibble is zero.
  for (int i = 0; i < 400; ++i) {
    // The number makes each body different, and the 225 extra `y` bring it past the 220-byte
    // limit: for `i` = 0 the normalised text has 233 bytes.
    const std::string src = "fn f() { y" + std::to_string(i) + std::string(225, 'y') + "; }";
    const auto q = parse(src, "function_item");
    const auto text = normalised_body(body(q));
    const auto d = jeq_schema::digest(text);
    // The shift leaves the top four bits of a 64-bit digest; only when they are zero is the hex
    // form shorter than 16 digits.
    if (d >> 60 != 0) continue;
    const auto fp = body_fingerprint(body(q));
    ASSERT_TRUE(fp);
    EXPECT_LT(fp->size(), 16u);
    EXPECT_EQ(*fp, fmt::format("{:x}", d));
    return;
  }
  // Without a hit the check above never ran, so the test must fail rather than pass.
  FAIL() << "no digest with a leading zero nibble found";
}

}  // namespace
}  // namespace jeq_rust::visit
