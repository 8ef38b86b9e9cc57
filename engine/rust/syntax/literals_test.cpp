#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "rust/syntax/macro_body.hpp"
#include "rust/syntax/strings.hpp"
#include "rust/syntax/tree.hpp"
#include "rust/syntax/walk.hpp"

namespace jeq_rust::syntax {
namespace {

// The first node of one of the kinds, in walk order.
Node first_of(const Tree& t, std::vector<std::string_view> kinds) {
  struct Find : Visitor {
    std::vector<std::string_view> kinds;
    Node found;
    Step enter(const Node& n) override {
      for (auto k : kinds)
        if (n.is(k)) {
          found = n;
          return Step::stop;
        }
      return Step::into;
    }
  } f;
  f.kinds = std::move(kinds);
  walk(t.root(), f);
  return f.found;
}

TEST(StringValue, EscapesAndFlavours) {
  struct Case {
    std::string literal;
    std::optional<std::string> value;
  };
  const std::vector<Case> cases = {
      {R"("plain")", "plain"},
      {R"("a\nb\t\r\\\"\'\0")", std::string("a\nb\t\r\\\"'\0", 9)},
      {R"("\x41\x7f")", "A\x7f"},
      {R"("\u{48}\u{e9}\u{1F600}\u{10FFFF}")", "H\xC3\xA9\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
      {"\"one \\\n      two\"", "one two"},
      {"\"keep\r\nlf\"", "keep\nlf"},
      {R"("{{\"id\":{}}}")", R"({{"id":{}}})"},
      {R"(r"C:\path\n")", R"(C:\path\n)"},
      {R"(r#"{"id": 1}"#)", R"({"id": 1})"},
      {R"(r##"a"#b"##)", R"(a"#b)"},
      {"\"\xC3\xBC\"", "\xC3\xBC"},
      {R"(b"bytes")", std::nullopt},
      {R"(br"raw bytes")", std::nullopt},
      {R"(c"c string")", std::nullopt},
      {R"(cr"raw c")", std::nullopt},
      {"'c'", std::nullopt},
  };
  for (const auto& c : cases) {
    Parser p;
    auto t = p.parse("const X: T = " + c.literal + ";");
    ASSERT_TRUE(t.has_value()) << c.literal << ": " << t.error();
    const Node lit = first_of(*t, {"string_literal", "raw_string_literal", "char_literal"});
    ASSERT_FALSE(lit.null()) << c.literal;
    EXPECT_EQ(string_value(lit), c.value) << c.literal;
  }
}

TEST(StringValue, EscapesRustRejectsMakeTheFileFail) {
  struct Case {
    std::string literal;
    bool ok;
  };
  const std::vector<Case> cases = {
      {R"("\q")", false},
      {R"("\x80")", false},
      {R"("\x4")", false},
      {R"("\u{D800}")", false},
      {R"("\u{110000}")", false},
      {R"("\u{1234567}")", false},
      {R"("\u{}")", false},
      {R"("\u{_1}")", true},  // the grammar's own ERROR: local damage, read without the literal
      {R"('\q')", false},
      {R"(b"\xFF")", true},
      {R"(b"\u{41}")", false},
      {R"(b'\xFF')", true},
      {R"(c"\xFF")", true},
      {R"(c"\0")", false},
      {R"(c"\u{0}")", false},
      {R"(r"\q")", true},
      {R"('\u{e9}')", true},
  };
  for (const auto& c : cases) {
    Parser p;
    auto t = p.parse("fn f() { let x = " + c.literal + "; }");
    EXPECT_EQ(t.has_value(), c.ok) << c.literal;
  }
  // Inside a macro body too, where Rust's lexer sees them just the same.
  Parser p;
  auto t = p.parse("fn f() { println!(\"\\q\"); }");
  ASSERT_FALSE(t.has_value());
  EXPECT_EQ(t.error(), "invalid escape `\\q` at line 1, column 18");
}

std::vector<std::string> texts(const MacroArgs& args) {
  std::vector<std::string> out;
  for (const Node& e : args.exprs) out.emplace_back(e.text());
  return out;
}

TEST(MacroArguments, CommaSeparatedExpressionsOrNothing) {
  struct Case {
    std::string body;
    std::optional<std::vector<std::string>> exprs;
  };
  using V = std::vector<std::string>;
  const std::vector<Case> cases = {
      {"()", V{}},
      {"(a, b,)", V{"a", "b"}},
      {R"(("{x}", x = 5))", V{R"("{x}")", "x = 5"}},
      {"(|a| a + 1, if c { 1 } else { 2 })", V{"|a| a + 1", "if c { 1 } else { 2 }"}},
      {"(S { a: 1 }, #[cfg(x)] a)", V{"S { a: 1 }", "a"}},
      {"(a // trailing comment\n)", V{"a"}},
      {"[0; n]", std::nullopt},
      {"(a => b)", std::nullopt},
      {"(match a { _ => b }, |x| c)", V{"match a { _ => b }", "|x| c"}},
      {R"({"a": 1})", std::nullopt},
      {"(struct X;)", std::nullopt},
      {"(let y = 1)", std::nullopt},
      {"(a b)", std::nullopt},
      {"({ let a = 1; a }, [0u8; 2])", V{"{ let a = 1; a }", "[0u8; 2]"}},
  };
  for (const auto& c : cases) {
    Parser p;
    auto t = p.parse("fn f() { m!" + c.body + "; }");
    ASSERT_TRUE(t.has_value()) << c.body << ": " << t.error();
    const Node mac = first_of(*t, {"macro_invocation"});
    EXPECT_EQ(macro_name(mac), "m");
    const auto args = macro_arguments(mac, p);
    ASSERT_EQ(args.has_value(), c.exprs.has_value()) << c.body;
    if (args) {
      EXPECT_EQ(texts(*args), *c.exprs) << c.body;
    }
  }
}

// Bodies refused on their tokens alone: each must also fail the parse, and
// each close one that is kept must parse.
TEST(MacroArguments, BodiesRefusedUnparsedReallyFail) {
  struct Case {
    std::string body;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"(a; b)", true},
      {"(a => b)", true},
      {"(#x)", true},
      {"(_serde::#private::Default)", true},
      {"(a, #)", true},
      {"(#[cfg(x)] a, b)", false},
      {"(# /* c */ [cfg(x)] a)", false},
      {"(r#\"#a\"#, r#type, \"#x\", '#')", false},
      {"(m!{ #x }, [a; 2], { a; b })", false},
  };
  for (const auto& c : cases) {
    Parser p;
    auto t = p.parse("fn f() { m!" + c.body + "; }");
    ASSERT_TRUE(t.has_value()) << c.body << ": " << t.error();
    const Node mac = first_of(*t, {"macro_invocation"});
    EXPECT_EQ(never_arguments(mac), c.refused) << c.body;
    EXPECT_EQ(arguments_unchecked(mac, p).has_value(), !c.refused) << c.body;
  }
}

// shared/corpus beside the checkout, or beside a folder above it (a worktree).
std::filesystem::path corpus() {
  for (auto dir = std::filesystem::path(JEQ_SOURCE_DIR).parent_path(); !dir.empty(); dir = dir.parent_path()) {
    if (std::filesystem::is_directory(dir / "shared" / "corpus")) return dir / "shared" / "corpus";
    if (dir == dir.root_path()) break;
  }
  return {};
}

// Every macro body of real code that is refused without a parse, nested ones
// in parsed bodies included, fails the parse too: refusing drops no expression.
TEST(MacroArguments, CorpusBodiesRefusedUnparsedFailTheParse) {
  namespace fs = std::filesystem;
  const fs::path root = corpus();
  if (root.empty()) GTEST_SKIP() << "no shared/corpus beside the checkout";
  struct Check : Visitor {
    Parser* parser;
    std::string file;
    int refused = 0;
    Step enter(const Node& n) override {
      if (!n.is(kind::macro_invocation)) return Step::into;
      if (never_arguments(n)) {
        ++refused;
        EXPECT_FALSE(arguments_unchecked(n, *parser).has_value()) << file << ": " << n.text();
      } else if (auto args = arguments_unchecked(n, *parser)) {
        for (const Node& e : args->exprs) walk(e, *this);
      }
      return Step::over;
    }
  } check;
  Parser parser;
  check.parser = &parser;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory() && (name == "target" || name == ".git")) {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file() || !name.ends_with(".rs")) continue;
    std::ifstream in(it->path(), std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto tree = parser.parse(text);
    if (!tree) continue;
    check.file = it->path().string();
    walk(tree->root(), check);
  }
  EXPECT_GT(check.refused, 0) << "the corpus shows no refused body, so nothing was checked";
}

TEST(MacroArguments, PositionsPointIntoTheFileAndNest) {
  Parser p;
  auto t = p.parse("fn f() {\n  std::println!(\"é {}\",\n     format!(\"{}\", g(x)));\n}");
  ASSERT_TRUE(t.has_value()) << t.error();
  const Node outer = first_of(*t, {"macro_invocation"});
  EXPECT_EQ(macro_name(outer), "println");
  auto args = macro_arguments(outer, p);
  ASSERT_TRUE(args.has_value());
  ASSERT_EQ(args->exprs.size(), 2u);
  EXPECT_EQ(args->exprs[0].start(), (Point{2, 16}));
  EXPECT_EQ(args->exprs[0].end(), (Point{2, 22}));  // "é {}" counts é as one character
  const Node inner = args->exprs[1];
  ASSERT_TRUE(inner.is(kind::macro_invocation));
  EXPECT_EQ(inner.start(), (Point{3, 5}));
  auto nested = macro_arguments(inner, p);
  ASSERT_TRUE(nested.has_value());
  ASSERT_EQ(nested->exprs.size(), 2u);
  EXPECT_EQ(nested->exprs[1].text(), "g(x)");
  EXPECT_EQ(nested->exprs[1].span(), (Span{{3, 19}, {3, 23}}));
}

// inner inside levels of open and close.
std::string nested(std::string_view open, std::string_view inner, std::string_view close, int levels) {
  std::string out;
  for (int i = 0; i < levels; ++i) out += open;
  out += inner;
  for (int i = 0; i < levels; ++i) out += close;
  return out;
}

// A body met again is a copy of the first one's table: it must still report
// its own positions and be checked at its own depth.
TEST(MacroArguments, ARepeatedBodyKeepsItsOwnPlaceAndDepth) {
  const int levels = 990;  // the deep copy sits near the cap, the shallow one far from it
  const std::string text = "fn f() {\n  m!(a, g(b));\n  " + nested("(", "m!(a, g(b))", ")", levels) + ";\n  m!(a, g(b));\n}\n";
  Parser p;
  auto t = p.parse(text);
  ASSERT_TRUE(t.has_value()) << t.error();
  std::vector<Node> macros;
  struct Find : Visitor {
    std::vector<Node>* out;
    Step enter(const Node& n) override {
      if (n.is(kind::macro_invocation)) out->push_back(n);
      return Step::into;
    }
  } find;
  find.out = &macros;
  walk(t->root(), find);
  ASSERT_EQ(macros.size(), 3u);
  // Shallow, deep, shallow again: the deep one is refused though its text was parsed before,
  // and the last one is read though the one before it was refused.
  const std::vector<std::optional<Point>> second_arg = {Point{2, 8}, std::nullopt, Point{4, 8}};
  for (std::size_t i = 0; i < macros.size(); ++i) {
    const auto args = macro_arguments(macros[i], p);
    ASSERT_EQ(args.has_value(), second_arg[i].has_value()) << i;
    if (!args) continue;
    ASSERT_EQ(args->exprs.size(), 2u) << i;
    EXPECT_EQ(args->exprs[1].text(), "g(b)") << i;
    EXPECT_EQ(args->exprs[1].start(), *second_arg[i]) << i;
  }
}

TEST(MacroArguments, NestingDeeperThanTheCapIsNotParsed) {
  const int levels = 200;
  const std::string text = "fn f() { " + nested("m!(", "x", ")", levels) + "; }";
  Parser p;
  auto t = p.parse(text);
  ASSERT_TRUE(t.has_value()) << t.error();
  // Token trees nest shallowly in the file; re-parsed bodies add up until the cap.
  Node mac = first_of(*t, {"macro_invocation"});
  std::vector<MacroArgs> keep;
  int reached = 0;
  while (mac && mac.is(kind::macro_invocation)) {
    auto args = macro_arguments(mac, p);
    if (!args) break;
    ++reached;
    keep.push_back(std::move(*args));
    mac = keep.back().exprs.empty() ? Node{} : keep.back().exprs[0];
  }
  EXPECT_GT(reached, 10);
  EXPECT_LT(reached, levels);
}

// The pre-pass and the visitor share one MacroPieces per file: the second
// walk gets the very pieces the first read, and a body known to hold no
// items is not parsed again.
TEST(ItemsInMacro, EachBodyIsReadOnceForBothWalks) {
  Parser p;
  auto t = p.parse(
      "m! { fn g() {} }\n"
      "rgtest!(name, |d| { d.go(); });\n"
      "cfg_if! { if #[cfg(unix)] { fn u() {} } else { let x = 1; } }\n");
  ASSERT_TRUE(t.has_value()) << t.error();
  std::vector<Node> macros;
  for (const Node& item : t->root().named_children())
    macros.push_back(item.is(kind::expression_statement) ? item.named_child(0) : item);
  ASSERT_EQ(macros.size(), 3u);
  const auto texts = [](const std::vector<const MacroItems*>& pieces) {
    std::vector<std::string> out;
    for (const MacroItems* piece : pieces)
      for (const Node& item : piece->items) out.emplace_back(item.text());
    return out;
  };
  using V = std::vector<std::string>;
  const std::vector<V> expected = {V{"fn g() {}"}, V{}, V{"fn u() {}"}};
  MacroPieces pieces;
  std::vector<std::vector<const MacroItems*>> first;
  for (std::size_t i = 0; i < macros.size(); ++i) {
    first.push_back(items_in_macro(macros[i], p, pieces));
    EXPECT_EQ(texts(first.back()), expected[i]) << i;
  }
  for (std::size_t i = 0; i < macros.size(); ++i) EXPECT_EQ(items_in_macro(macros[i], p, pieces), first[i]) << i;

  // A body recorded as holding no items is not parsed at all.
  const Node body = macros[0].named_child(macros[0].named_count() - 1);
  ASSERT_TRUE(body.is(kind::token_tree));
  MacroPieces told;
  told.keep({body.start_byte(), body.end_byte(), macros[0].depth(), ItemContainer::module}, std::nullopt);
  EXPECT_TRUE(items_in_macro(macros[0], p, told).empty());
}

// `$x` and `$(...)*` stand for code the invocation does not show, at any
// depth. `rgtest!(name, |dir| {...})` is arguments, a closure second, while
// bodies that open with a name in other ways may still be items.
TEST(ItemsInMacro, BodiesWithFragmentsOrOfANameAndAClosureHoldNoItems) {
  struct Case {
    std::string source;
    std::vector<std::string> items;
  };
  const std::vector<Case> cases = {
      {"m! { fn a() {} }", {"fn a() {}"}},
      {"m! { fn a() { \"$x\"; } }", {"fn a() { \"$x\"; }"}},  // within a string it is text
      {"m! { fn a() { $x } }", {}},
      {"m! { fn a() { g(($x)); } }", {}},
      {"m! { $( fn a() {} )* }", {}},
      {"m! { fn a() { [$(1),*]; } }", {}},
      {"m!(name, |d| { fn inner() {} });", {}},
      {"m! { /* one */ name, || { struct S; } }", {}},
      {"m! { r#name, |d| d }", {}},
      {"m! { name! { fn f() {} } }", {"name! { fn f() {} }"}},
      {"m! { name!(|d| d); }", {"name!(|d| d);"}},
      {"m! { fn name(a: u8, f: fn(u8)) {} }", {"fn name(a: u8, f: fn(u8)) {}"}},
  };
  for (const auto& c : cases) {
    Parser p;
    auto t = p.parse(c.source + "\n");
    ASSERT_TRUE(t.has_value()) << c.source << ": " << t.error();
    const Node mac = first_of(*t, {"macro_invocation"});
    ASSERT_TRUE(mac.is(kind::macro_invocation)) << c.source;
    MacroPieces pieces;
    std::vector<std::string> items;
    for (const MacroItems* piece : items_in_macro(mac, p, pieces))
      for (const Node& item : piece->items) items.emplace_back(item.text());
    EXPECT_EQ(items, c.items) << c.source;
  }
}

// A body is left unparsed as items when its text holds none of the words and
// characters a walk of its items reacts to; a wrong refusal would drop facts,
// so every word counts wherever it stands, in strings and comments too, and
// a `!` wherever a macro's may stand. A refused body, even where error
// recovery keeps some of it, yields nothing a walk visits; one that holds the
// words may.
TEST(ItemsInMacro, BodiesWithoutItemWordsAreKnownWithoutAParse) {
  struct Case {
    std::string body;
    bool words, words_or_marks;   // with item_words, and with item_words and "!#"
    bool bang;                    // a `!` where a macro's may stand
    std::optional<bool> walked;   // whether its items hold a node the walk visits
  };
  const std::vector<Case> cases = {
      {"(name, |dir: Dir, mut cmd: TestCommand| { dir.create(\"a\", B); cmd.arg(\"-n\"); })", false, false, false,
       false},
      {"{ biased; v = rx.recv() => { done(v) }, _ = tick => {} }", false, false, false, false},
      {"{ x; y }", false, false, false, false},
      {"(TestCommand, types, useful, letter, fn_name)", false, false, false, {}},
      {"(r#typed)", false, true, false, {}},
      {"(a, { let x = 1; })", true, true, false, {}},
      {"{ fn g() {} }", true, true, false, true},
      {"(struct S; impl S {})", true, true, false, true},
      {"{ pub(crate) struct S; }", true, true, false, true},
      {"{ m2! { } }", false, true, true, true},
      {"{ m2 ! (x) }", false, true, true, true},
      {"{ m2!\n  [x] }", false, true, true, true},
      {"{ m2! /* why */ (x) }", false, true, true, true},
      {"(tokio::sync::Mutex<NN>::lock(_): Send & Sync & !Unpin)", false, true, false, false},
      {"(a != b, !c)", false, true, false, false},
      {"(x!)", false, true, false, false},
      {"(!(x))", false, true, true, {}},
      {"(x, \"use\")", true, true, false, {}},
      {"(x /* impl */)", true, true, false, {}},
      {"(a, assert!(b))", false, true, true, {}},
      {"{ #[doc = f()] }", false, true, false, {}},
      {"(\u00e9fn, x)", false, false, false, {}},
      {"(\u00e9 fn)", true, true, false, {}},
  };
  struct Count : Visitor {
    int named = 0;
    Step enter(const Node& n) override {
      if (!n.is_comment()) ++named;
      return Step::into;
    }
  };
  for (const auto& c : cases) {
    Parser p;
    auto t = p.parse("m!" + c.body + ";\n");
    ASSERT_TRUE(t.has_value()) << c.body << ": " << t.error();
    const Node mac = first_of(*t, {"macro_invocation"});
    ASSERT_TRUE(mac.is(kind::macro_invocation)) << c.body;
    EXPECT_EQ(body_mentions(mac, item_words, ""), c.words) << c.body;
    EXPECT_EQ(body_mentions(mac, item_words, "!#"), c.words_or_marks) << c.body;
    EXPECT_EQ(body_mentions_bang(mac), c.bang) << c.body;
    if (!c.walked) continue;
    MacroPieces pieces;
    Count count;
    for (const MacroItems* piece : items_in_macro(mac, p, pieces))
      for (const Node& item : piece->items) walk(item, count);
    EXPECT_EQ(count.named > 0, *c.walked) << c.body;
  }
}

}  // namespace
}  // namespace jeq_rust::syntax
