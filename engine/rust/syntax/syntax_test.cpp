/*
 * Drives the syntax layer from source text to results: a sample is parsed, nodes of one kind are
 * gathered by a walk, and their names, positions, attributes or printed tokens are compared with
 * literal expected values. parse_ok supplies the tree where the parse itself is not in question;
 * tests of failures call Parser directly, because they need the error text. Expected positions
 * count lines from 1 and columns from 0 in characters, so editing a sample moves the numbers next
 * to it. ASSERT guards what later steps index or dereference, while EXPECT lets the remaining
 * checks run.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "rust/syntax/attrs.hpp"
#include "rust/syntax/lines.hpp"
#include "rust/syntax/tokens.hpp"
#include "rust/syntax/tree.hpp"
#include "rust/syntax/walk.hpp"

namespace jeq_rust::syntax {
namespace {

// ASSERT needs a function returning void, so a failed parse is only recorded here, and the tree of
// an empty text is returned to let the caller go on. The caller's own size checks then stop it
// before it indexes nodes that are not there.
Tree parse_ok(std::string_view text) {
  Parser p;
  auto t = p.parse(text);
  EXPECT_TRUE(t.has_value()) << (t ? "" : t.error());
  if (!t) return std::move(*p.parse_unchecked(""));
  return std::move(*t);
}

// Collects the named nodes of one kind in walk order.
struct Collect : Visitor {
  // Must be set before the walk; the view is not copied, so the string behind it has to last until
  // the walk ends.
  std::string_view kind;
  std::vector<Node> found;
  Step enter(const Node& n) override {
    if (n.is(kind)) found.push_back(n);
    // Going into matches as well as other nodes means nested items are found too, an outer
    // function before the one inside it.
    return Step::into;
  }
};

std::vector<Node> all(const Tree& t, std::string_view kind) {
  Collect c;
  c.kind = kind;
  walk(t.root(), c);
  return c.found;
}

TEST(SyntaxParse, FailuresAndCleanFiles) {
  struct Case {
    std::string text;
    bool ok;
    // Looked for anywhere in the error, so a row can pin the whole position or just the `let`
    // part; rows that parse leave it empty.
    std::string message_part;
  };
  const std::vector<Case> cases = {
      {"", true, ""},
      {"fn main() {}\n", true, ""},
      {"\xEF\xBB\xBF" "fn main() {}", true, ""},
      {"macro_rules! m { () => {} }\nm!();\nlazy_static::lazy_static! { static ref X: u8 = 1; }\n", true, ""},
      {"mod m { fn f() { let x = 5; x; } }", true, ""},
      // A missing token is local damage: the file is read without it.
      {"fn main( {}", true, ""},
      {"struct S { a: u8 ", true, ""},
      {"let x = 5;\n", false, "`let` among items at line 1, column 0"},
      {"fn f() {}\n1 + 2;\n", false, "expression among items at line 2"},
      {"mod m {\n  let y = 1;\n}", false, "`let` among items at line 2, column 2"},
      {"impl S { let y = 1; }", false, "`let`"},
  };
  for (const auto& c : cases) {
    Parser p;
    auto t = p.parse(c.text);
    EXPECT_EQ(t.has_value(), c.ok) << c.text;
    // Testing t as well keeps error() from being read on a result that holds a tree, when a row
    // expected to fail parses after all.
    if (!c.ok && !t) {
      EXPECT_NE(t.error().find(c.message_part), std::string::npos) << t.error();
    }
  }
}

// Valid Rust the grammar gives ERROR nodes for: the file is read, the damaged
// spans are passed over by every walk, and the rest is there as written.
TEST(SyntaxParse, LocalDamageIsSkippedNotGuessed) {
  const std::vector<std::string> constructs = {
      "fn g() { f((a, #[cfg(x)] b)); }",
      "fn g() { f(a, #[cfg(x)] b); }",
      "fn g() { let s = str![[\"x\"]]; }",
      "fn g(x: &(dyn 'a + Tr)) {}",
      "unsafe extern \"C\" { fn f(); }",
      "fn g() { let raw = 1; let r = &raw; }",
      "fn g() { h::<-1>(); }",
      "fn g() { let c = |a, b,| a; }",
      "unsafe auto trait Tr {}",
      "fn g() { let char = 1; }",
      "fn g() { T![~]; }",
      "fn g() -> R { let x = try!(f()); Ok(x) }",
  };
  // Enough readable code around it that the damage stays local, as in a real file.
  std::string after;
  // Doubled braces print as single ones: i = 1 gives `fn after1(x: u8) -> u8 { x + 1 }`.
  for (int i = 1; i <= 6; ++i) after += fmt::format("fn after{}(x: u8) -> u8 {{ x + {} }}\n", i, i);
  for (const auto& construct : constructs) {
    SCOPED_TRACE(construct);
    Parser p;
    auto t = p.parse("fn before() {}\n" + construct + "\n" + after);
    ASSERT_TRUE(t.has_value()) << t.error();
    // The walk passes over damaged spans, so even a search for ERROR nodes by name comes back
    // empty; damaged() is what tells that there were some.
    EXPECT_TRUE(all(*t, "ERROR").empty());
    std::vector<std::string_view> names;
    // The construct may add functions of its own, such as g, or lose them to the damage. Only the
    // first and last names are therefore compared, which shows that reading resumed after the
    // damaged span.
    for (const Node& f : all(*t, "function_item")) names.push_back(f.field("name").text());
    // front() and back() on an empty vector are undefined, hence ASSERT.
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "before");
    EXPECT_EQ(names.back(), "after6");
  }
  // Damage over more than half of a file, or at its root, is not local.
  for (const std::string text : {"fn main( {", "}}}}}}}}}}}} fn f() {}", "impl for for for {}"}) {
    Parser p;
    const auto t = p.parse(text);
    EXPECT_FALSE(t.has_value()) << text;
    if (!t) {
      EXPECT_NE(t.error().find(" at line 1, column "), std::string::npos) << t.error();
    }
  }
  Parser p;
  auto damaged = p.parse("fn f() { g((a, #[cfg(x)] b)); }\n");
  ASSERT_TRUE(damaged.has_value());
  // A parse that succeeds may still have skipped something; this flag separates such a tree from
  // one read whole, as the next check shows.
  EXPECT_TRUE(damaged->damaged());
  EXPECT_FALSE(parse_ok("fn f() { g(a, b); }").damaged());
}

// Rust's white space beyond ASCII: NEL, the two direction marks and the line
// and paragraph separators. Columns still count them as one character each.
TEST(SyntaxParse, RustWhiteSpaceIsWhiteSpace) {
  for (const std::string space : {"\xC2\x85", "\xE2\x80\x8E", "\xE2\x80\x8F", "\xE2\x80\xA8", "\xE2\x80\xA9"}) {
    SCOPED_TRACE(space);
    // The joined string is a temporary, gone before the nodes' text is read below, so these checks
    // rely on the tree keeping the text itself.
    const Tree t = parse_ok("fn f() {" + space + "}\nconst A: &str = \"" + space + "\";" + space + "static Z: u8 = 0;\n");
    EXPECT_FALSE(t.damaged());
    const auto statics = all(t, "static_item");
    ASSERT_EQ(statics.size(), 1u);
    EXPECT_EQ(statics[0].start(), (Point{2, 21}));
    // The text is the file's own: the literal keeps the character.
    const auto literals = all(t, "string_literal");
    ASSERT_EQ(literals.size(), 1u);
    EXPECT_EQ(literals[0].text(), "\"" + space + "\"");
  }
}

// Edition 2024 items and a cargo script's front matter read whole: no span is
// damaged, positions stay, and the keywords of older editions are untouched.
TEST(SyntaxParse, Edition2024ReadsWhole) {
  struct Case {
    std::string text;
    std::vector<std::string_view> functions;  // in walk order
    Point last;                               // where the last function starts
  };
  const std::vector<Case> cases = {
      {"unsafe extern \"C\" { fn f(); }\nfn g() {}", {"g"}, {2, 0}},
      {"unsafe extern {\n  safe fn f();\n  safe static X: u8;\n  unsafe fn h();\n}\nfn g() {}", {"g"}, {6, 0}},
      {"---\n[dependencies]\nclap = \"4\"\n---\nfn main() {}", {"main"}, {5, 0}},
      {"#!/usr/bin/env -S cargo +nightly -Zscript\n----cargo\n---\n----\n\nfn main() {}", {"main"}, {6, 0}},
      // Older editions' forms keep their keywords.
      {"unsafe extern \"C\" fn cb() {}\nunsafe fn u() {}\nfn safe() { let unsafe_ = 1; }", {"cb", "u", "safe"}, {3, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Tree t = parse_ok(c.text);
    EXPECT_FALSE(t.damaged());
    std::vector<std::string_view> names;
    Point last;
    for (const Node& f : all(t, "function_item")) {
      names.push_back(f.field("name").text());
      // Overwritten on each pass, so it ends as the start of the last function in walk order.
      last = f.start();
    }
    EXPECT_EQ(names, c.functions);
    EXPECT_EQ(last, c.last);
  }
  const Tree older = parse_ok("unsafe extern \"C\" fn cb() {}\nunsafe fn u() {}");
  // The first child can hold more than one keyword, as in `unsafe extern "C"`, so the text is
  // searched rather than compared.
  for (const Node& f : all(older, "function_item")) EXPECT_NE(f.child(0).text().find("unsafe"), std::string::npos);
}

TEST(SyntaxParse, DeepNestingIsAFailureNotACrash) {
  const std::vector<std::string> inputs = {
      "fn f() { " + std::string(200000, '(') + "1" + std::string(200000, ')') + "; }",
      "fn f() { x" + [] {
        std::string s;
        // Each call is the receiver of the next, so a chain that looks flat in the source nests
        // 50000 levels deep.
        for (int i = 0; i < 50000; ++i) s += ".m()";
        return s;
      }() + "; }",
      "const A: u8 = " + [] {
        std::string s;
        // Addition groups to the left, so this sum too becomes a tree about as deep as its number
        // of terms, without a single parenthesis.
        for (int i = 0; i < 100000; ++i) s += "1 + ";
        return s;
      }() + "1;",
  };
  for (const auto& text : inputs) {
    Parser p;
    auto t = p.parse(text);
    ASSERT_FALSE(t.has_value());
    EXPECT_NE(t.error().find("nesting deeper than"), std::string::npos) << t.error().substr(0, 200);
  }
}

TEST(SyntaxPositions, LinesFromOneColumnsInCharacters) {
  const Tree t = parse_ok("// é\nfn é() {}\n  const Ä: &str = \"ü\"; static Z: u8 = 0;\n");
  const auto fns = all(t, "function_item");
  ASSERT_EQ(fns.size(), 1u);
  EXPECT_EQ(fns[0].start(), (Point{2, 0}));
  // The end is exclusive: the last character is in column 8.
  EXPECT_EQ(fns[0].end(), (Point{2, 9}));  // "fn é() {}" is 9 characters, 10 bytes
  const auto statics = all(t, "static_item");
  ASSERT_EQ(statics.size(), 1u);
  EXPECT_EQ(statics[0].start(), (Point{3, 23}));  // 25 in bytes
}

TEST(SyntaxPositions, ByteOrderMarkIsNotCounted) {
  const Tree t = parse_ok("\xEF\xBB\xBF" "fn f() {}");
  EXPECT_EQ(all(t, "function_item")[0].start(), (Point{1, 0}));
}

TEST(SyntaxWalk, SourceOrderWithEnterLeaveAndOver) {
  const Tree t = parse_ok("mod a { fn b() {} }\nfn c() { fn d() {} }\nstruct E;");
  struct Trace : Visitor {
    std::vector<std::string> log;
    Step enter(const Node& n) override {
      if (n.is(kind::function_item) || n.is(kind::mod_item) || n.is(kind::struct_item)) {
        log.push_back("+" + std::string(n.field("name").text()));
        // Skipping the inside of c must hide d but still call leave for c, so the log has +c
        // directly followed by -c.
        if (n.field("name").text() == "c") return Step::over;
      }
      return Step::into;
    }
    void leave(const Node& n) override {
      if (n.is(kind::function_item) || n.is(kind::mod_item) || n.is(kind::struct_item))
        log.push_back("-" + std::string(n.field("name").text()));
    }
  } trace;
  walk(t.root(), trace);
  EXPECT_EQ(trace.log, (std::vector<std::string>{"+a", "+b", "-b", "-a", "+c", "-c", "+E", "-E"}));

  struct StopAtB : Visitor {
    int seen = 0;
    Step enter(const Node& n) override {
      // Counted before the decision, so the node that stops the walk is included in the total.
      ++seen;
      return n.is(kind::function_item) ? Step::stop : Step::into;
    }
  } stop;
  walk(t.root(), stop);
  EXPECT_EQ(stop.seen, 5);  // source_file, mod_item, identifier a, declaration_list, function_item b
}

TEST(SyntaxAttributes, AttachedToTheItemTheyStart) {
  const Tree t = parse_ok(
      "#![allow(dead_code)]\n"
      "fn first() {}\n"
      "/// Doc.\n"
      "// plain\n"
      "#[inline]\n"
      "#[cfg(test)]\n"
      "fn second() {}\n"
      "// only plain\n"
      "fn third() {}\n"
      "struct S {\n"
      "    /// field doc\n"
      "    #[serde(rename = \"x\")]\n"
      "    a: u8,\n"
      "}\n");
  const auto fns = all(t, "function_item");
  ASSERT_EQ(fns.size(), 3u);
  EXPECT_TRUE(outer_attributes(fns[0]).empty());
  EXPECT_EQ(item_span(fns[0]), (Span{{2, 0}, {2, 13}}));
  const auto second = outer_attributes(fns[1]);
  // The doc comment, inline and cfg count; the plain comment between them is left out but does not
  // cut off the doc comment above it.
  ASSERT_EQ(second.size(), 3u);
  EXPECT_TRUE(second[0].is_outer_doc());
  EXPECT_EQ(attribute_path(second[1]).text(), "inline");
  EXPECT_EQ(attribute_path(second[2]).text(), "cfg");
  EXPECT_EQ(item_span(fns[1]).start, (Point{3, 0}));
  EXPECT_EQ(item_span(fns[2]).start, (Point{9, 0}));

  const auto field = all(t, "field_declaration");
  ASSERT_EQ(field.size(), 1u);
  EXPECT_EQ(outer_attributes(field[0]).size(), 2u);
  EXPECT_EQ(item_span(field[0]).start, (Point{11, 4}));

  const auto inner = inner_attributes(t.root());
  ASSERT_EQ(inner.size(), 1u);
  EXPECT_EQ(attribute_path(inner[0]).text(), "allow");
}

TEST(SyntaxAttributes, ArgumentsAsNestedPaths) {
  struct Case {
    std::string attr;
    std::string path;
    // No value means the attribute has no parenthesized list; an empty vector means it has one
    // that yields no paths, as for `#[allow()]`.
    std::optional<std::vector<std::string>> paths;
  };
  // A nested call or a name = value pair gives no path, and names inside a call are not lifted
  // out: `all(test, unix)` yields nothing. In `cfg(test, not(x), y)`, the y after the call is not
  // listed either.
  const std::vector<Case> cases = {
      {"#[allow(dead_code, clippy::unwrap_used)]", "allow", std::vector<std::string>{"dead_code", "clippy::unwrap_used"}},
      {"#[cfg(test)]", "cfg", std::vector<std::string>{"test"}},
      {"#[cfg(test,)]", "cfg", std::vector<std::string>{"test"}},
      {"#[cfg(all(test, unix))]", "cfg", std::vector<std::string>{}},
      {"#[cfg(test, not(x), y)]", "cfg", std::vector<std::string>{"test"}},
      {"#[cfg(feature = \"x\")]", "cfg", std::vector<std::string>{}},
      {"#[expect(::a::b, self::c, crate)]", "expect", std::vector<std::string>{"::a::b", "self::c", "crate"}},
      {"#[::core::prelude::v1::test]", "::core::prelude::v1::test", std::nullopt},
      {"#[cfg]", "cfg", std::nullopt},
      {"#[doc = \"x\"]", "doc", std::nullopt},
      {"#[allow()]", "allow", std::vector<std::string>{}},
  };
  for (const auto& c : cases) {
    const Tree t = parse_ok(c.attr + "\nfn f() {}");
    const auto attrs = outer_attributes(all(t, "function_item").at(0));
    ASSERT_EQ(attrs.size(), 1u) << c.attr;
    EXPECT_EQ(attribute_path(attrs[0]).text(), c.path) << c.attr;
    const auto got = nested_paths(attrs[0]);
    // Both sides must agree before either optional is dereferenced below.
    ASSERT_EQ(got.has_value(), c.paths.has_value()) << c.attr;
    if (!got) continue;
    std::vector<std::string> texts;
    for (const auto& p : *got) texts.push_back(p.text());
    EXPECT_EQ(texts, *c.paths) << c.attr;
  }
}

TEST(SyntaxTokens, PrintedSpacedAndCompact) {
  struct Case {
    std::string type;
    std::string spaced;
    std::string compact;
  };
  // Compact form keeps a space only where two words would run together, as in `mut str`; comments
  // and the source's own spacing vanish in both forms.
  const std::vector<Case> cases = {
      {"Vec<u8>", "Vec < u8 >", "Vec<u8>"},
      {"&'a  mut  str", "& 'a mut str", "&'a mut str"},
      {"Box<dyn Fn(i32) -> i32 /* c */>", "Box < dyn Fn ( i32 ) -> i32 >", "Box<dyn Fn(i32)->i32>"},
      {"::std::collections::HashMap<K, V>", ":: std :: collections :: HashMap < K , V >",
       "::std::collections::HashMap<K,V>"},
      {"r#type", "r#type", "r#type"},
  };
  for (const auto& c : cases) {
    const Tree t = parse_ok("type T = " + c.type + ";");
    const Node ty = all(t, "type_item").at(0).field("type");
    EXPECT_EQ(print_tokens(ty), c.spaced) << c.type;
    EXPECT_EQ(print_tokens(ty, Spacing::compact), c.compact) << c.type;
  }
  const Tree t = parse_ok("fn f() { let s = \"a b\\n\"; 'outer: loop { break 'outer; } // gone\n}");
  // The string literal is one token, so its inner space and its escape are printed as written.
  EXPECT_EQ(print_tokens(all(t, "block").at(0)),
            "{ let s = \"a b\\n\" ; 'outer : loop { break 'outer ; } }");
}

// Lines are found with memchr and checked for ASCII eight bytes at a time:
// empty lines, non-ASCII in a long line's first eight bytes and in a last line
// shorter than that, without a line end, all keep their character columns.
TEST(LineIndex, ByteOffsetsBecomeLinesAndCharacterColumns) {
  const std::string text = "ascii only, longer than a word\n\nxx \xC3\xA9 after the letter\n\ntail \xC3\xA9";
  const LineIndex lines(text);
  EXPECT_EQ(lines.line_count(), 5u);
  const struct {
    std::uint32_t byte;
    Point at;
  } cases[] = {{29, {1, 29}}, {31, {2, 0}}, {38, {3, 5}}, {54, {3, 21}}, {55, {4, 0}}, {61, {5, 5}}, {63, {5, 6}}};
  for (const auto& c : cases) EXPECT_EQ(lines.at_byte(c.byte), c.at) << c.byte;
}

}  // namespace
}  // namespace jeq_rust::syntax
