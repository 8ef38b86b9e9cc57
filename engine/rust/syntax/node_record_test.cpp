// The node table read from tree-sitter's subtrees must say exactly what a
// tree cursor walk says of the same tree, record for record. The reader
// leans on the runtime's private structures, so this is what catches a
// runtime upgrade that changes them.
#include <gtest/gtest.h>
#include <tree_sitter/api.h>

#include <dirent.h>
#include <sys/stat.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "rust/syntax/language.hpp"
#include "rust/syntax/node_record.h"
#include "rust/syntax/scratch_tree.hpp"
#include "rust/syntax/tree.hpp"

namespace jeq_rust::syntax {
namespace {

// One node as a cursor walk sees it.
struct Seen {
  std::uint32_t start_byte = 0, end_byte = 0, parent = no_node, prev = no_node, end = 0;
  std::uint16_t symbol = 0, field = 0;
  bool named = false, missing = false, has_error = false;
  friend bool operator==(const Seen&, const Seen&) = default;
};

std::vector<Seen> cursor_table(const TSTree* tree) {
  std::vector<Seen> nodes;
  TSTreeCursor c = ts_tree_cursor_new(ts_tree_root_node(tree));
  std::vector<std::uint32_t> open, last;
  for (;;) {
    const TSNode n = ts_tree_cursor_current_node(&c);
    const auto index = static_cast<std::uint32_t>(nodes.size());
    Seen r;
    r.start_byte = ts_node_start_byte(n);
    r.end_byte = ts_node_end_byte(n);
    r.parent = open.empty() ? no_node : open.back();
    r.prev = open.empty() ? no_node : last.back();
    r.symbol = ts_node_symbol(n);
    r.field = ts_tree_cursor_current_field_id(&c);
    r.named = ts_node_is_named(n);
    r.missing = ts_node_is_missing(n);
    r.has_error = ts_node_has_error(n);
    if (!open.empty()) last.back() = index;
    nodes.push_back(r);
    if (ts_tree_cursor_goto_first_child(&c)) {
      open.push_back(index);
      last.push_back(no_node);
      continue;
    }
    nodes[index].end = index + 1;
    bool done = false;
    while (!done && !ts_tree_cursor_goto_next_sibling(&c)) {
      done = open.empty() || !ts_tree_cursor_goto_parent(&c);
      if (done) break;
      nodes[open.back()].end = static_cast<std::uint32_t>(nodes.size());
      open.pop_back();
      last.pop_back();
    }
    if (done) break;
  }
  ts_tree_cursor_delete(&c);
  return nodes;
}

// The same node as the table gives it back.
Seen from_table(const NodeTable& t, std::uint32_t i) {
  return {t.start_byte(i), t.end_byte(i), t.parent(i), t.prev_sibling(i), t.end(i), t.symbol(i), t.field(i),
          t.named(i), t.flag(i, JEQ_NODE_MISSING), t.flag(i, JEQ_NODE_HAS_ERROR)};
}

std::string describe(const Seen& r) {
  std::ostringstream s;
  s << symbol_name(r.symbol) << " [" << r.start_byte << "," << r.end_byte << ") parent " << r.parent << " prev "
    << r.prev << " end " << r.end << " field '" << field_name(r.field) << "' named " << r.named << " missing "
    << r.missing << " has_error " << r.has_error;
  return s.str();
}

// Empty when both readings agree, else the first record that differs.
std::string compare(std::string_view text) {
  TSParser* parser = ts_parser_new();
  ts_parser_set_language(parser, rust_language());
  TSTree* tree = ts_parser_parse_string(parser, nullptr, text.data(), static_cast<std::uint32_t>(text.size()));
  const auto expected = cursor_table(tree);
  const auto table = read_tree(tree, std::make_unique<Source>(Source::Lent{text}));
  ts_tree_delete(tree);
  ts_parser_delete(parser);
  if (!table) return "no table read";
  const auto n = static_cast<std::uint32_t>(table->nodes.size());
  if (n != expected.size()) return "read " + std::to_string(n) + " records, the cursor " + std::to_string(expected.size());
  for (std::uint32_t i = 0; i < n; ++i)
    if (const Seen got = from_table(*table, i); got != expected[i])
      return "record " + std::to_string(i) + ": read " + describe(got) + ", cursor " + describe(expected[i]);
  return {};
}

TEST(NodeTable, MatchesTheCursorWalk) {
  ASSERT_LE(ts_language_field_count(rust_language()), unsigned(JEQ_FIELD_MASK)) << "field ids no longer fit the record";
  ASSERT_LT(ts_language_symbol_count(rust_language()), unsigned(JEQ_ERROR_KIND)) << "symbols no longer fit the record";
  // Past 65,535 bytes, nodes and levels the record's distances are kept aside.
  std::string wide = "fn w() {\n";
  for (int i = 0; i < 12000; ++i) wide += "    let v" + std::to_string(i) + " = (1, 2);\n";
  wide += "}\nfn after() {}\n";
  const std::string deep = std::string(70000, '(') + "1" + std::string(70000, ')');
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty file", ""},
      {"items, fields and aliases",
       "use a::{b as c, d::*};\n/// doc\n#[derive(Debug)]\npub struct P<T: Clone> { pub x: T, y: (u8,) }\n"
       "impl<T> Tr for P<T> where T: Send { fn m(&self) -> Self { Self { x: self.x.clone(), y } } }\n"},
      {"comments inside hidden nodes",
       "fn f(/* a */ x: u8, // b\n y: u8) -> u8 { let v = [1, /* c */ 2]; match x { /* d */ _ => y } }\n"},
      {"macros and token trees", "macro_rules! m { ($x:expr) => { $x + 1 }; }\nfn g() { println!(\"{}\", m!(2)); }\n"},
      {"syntax errors", "fn f( { let = ; }\nstruct S { x: }\n"},
      {"missing tokens", "fn f() { let x = 1 }\n"},
      {"literals and lifetimes", "static S: &'static str = r#\"a\"#; const C: char = '\\n'; fn l<'a>(x: &'a [u8; 2]) {}\n"},
      {"deep nesting", "fn f() { let x = " + deep + "; }\n"},
      {"wide subtrees and distances", wide},
      // Starts past 16 bits from their block's first: a long literal, nodes after it.
      {"a long literal, then more nodes",
       "const S: &str = \"" + std::string(70000, 'x') + "\";\nfn g(a: u8, b: u8) -> u8 { a + b }\n"},
      // A raw string's closing quote is hidden text after its last child.
      {"hidden text after a node's last child",
       "/** outer */\nfn f() -> &'static str { r##\"x\"## }\nconst S: &str = r#\"y\"#;\n//! inner\n   \n"},
      {"a long raw string, then more nodes",
       "const R: &str = r#\"" + std::string(70000, 'x') + "\"#;\nfn g(a: u8) -> u8 { a }\nconst T: &str = r\"t\";"},
  };
  for (const auto& [what, text] : cases) EXPECT_EQ(compare(text), "") << what;
}

// Error recovery builds the oddest trees: ERROR nodes around hidden ones,
// MISSING tokens, extras in every position. Mutated sources, fixed seed.
TEST(NodeTable, MatchesTheCursorWalkOnBrokenSources) {
  const std::string base =
      "use a::{b, c as d};\n#[derive(Debug)]\npub struct S<T> { x: Vec<T>, y: (u8, String) }\n"
      "impl<T: Clone> S<T> { /// doc\n fn m(&self, n: u8) -> Option<T> { match n { 0 => None, _ => "
      "self.x.first().cloned() } } }\nfn f() { let v = vec![1, 2]; println!(\"{}\", v.len()); 'a: loop { break 'a; } }\n";
  const std::string specials = "{}()[]<>;:,.'\"#!/*\\\n=&|";
  std::mt19937 rng(20261216);
  for (int i = 0; i < 300; ++i) {
    std::string s = base;
    for (int e = 0, edits = 1 + static_cast<int>(rng() % 6); e < edits; ++e) {
      const std::size_t at = rng() % (s.size() + 1);
      if (rng() % 2) s.insert(at, 1, specials[rng() % specials.size()]);
      else if (at < s.size()) s.erase(at, rng() % 6);
    }
    ASSERT_EQ(compare(s), "") << "variant " << i << ":\n" << s;
  }
}

std::string first_difference(const NodeTable& got, const NodeTable& want) {
  if (got.nodes.size() != want.nodes.size())
    return std::to_string(got.nodes.size()) + " records, whole " + std::to_string(want.nodes.size());
  for (std::uint32_t i = 0; i < got.nodes.size(); ++i)
    if (const Seen a = from_table(got, i), b = from_table(want, i); a != b)
      return "record " + std::to_string(i) + ": " + describe(a) + ", whole " + describe(b);
  return {};
}

std::unique_ptr<NodeTable> plain_table(std::string_view text) {
  TSParser* parser = ts_parser_new();
  ts_parser_set_language(parser, rust_language());
  TSTree* tree = ts_parser_parse_string(parser, nullptr, text.data(), static_cast<std::uint32_t>(text.size()));
  auto table = read_tree(tree, std::make_unique<Source>(Source::Lent{text}));
  ts_tree_delete(tree);
  ts_parser_delete(parser);
  return table;
}

std::unique_ptr<NodeTable> scratch_table(std::string_view text) {
  const ScratchTree tree(text);
  return tree ? read_tree(tree.get(), std::make_unique<Source>(Source::Lent{text})) : nullptr;
}

std::string compare_scratch(std::string_view text) {
  const auto got = scratch_table(text), want = plain_table(text);
  return got && want ? first_difference(*got, *want) : "no table read";
}

// What tree-sitter allocates for a parse comes from scratch memory dropped
// whole after it, and a block it frees is handed out again; a large parse
// takes chunks from the host, and a few of them are kept for the next large
// parse on any thread. Either way the table is the plain parse's: for a
// damaged text, whose recovery frees and takes many blocks, in chunks another
// parse left, after the kept chunks went back, inside another parse, and on
// threads that parse at once.
TEST(ScratchTree, ReadsAsThePlainParse) {
  const std::string small = "struct P { x: u8 }\nfn f(p: &P) -> u8 { p.x + 1 }\n";
  std::string large = "fn w() {\n";  // its tree alone is several megabytes
  for (int i = 0; i < 12000; ++i) large += "    let v" + std::to_string(i) + " = (1, 2);\n";
  large += "}\n";
  const std::string damaged = "fn f( { let = ; }\n" + large;
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"small", small},
      {"larger than the chunks from malloc", large},
      {"damaged and large", damaged},
      {"large, in the chunks the last ones left", large},
      {"small, after the large", small},
  };
  for (const auto& [what, text] : cases) EXPECT_EQ(compare_scratch(text), "") << what;
  ScratchTree::give_back_kept();
  EXPECT_EQ(compare_scratch(damaged), "") << "after the kept chunks went back";

  const ScratchTree outer(small);
  EXPECT_EQ(compare_scratch(large), "") << "inside another";
  const auto table = read_tree(outer.get(), std::make_unique<Source>(Source::Lent{small}));
  ASSERT_TRUE(table);
  EXPECT_EQ(first_difference(*table, *plain_table(small)), "") << "around another";

  std::vector<std::string> found(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < found.size(); ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 2 && found[t].empty(); ++round) found[t] = compare_scratch(t % 2 ? large : damaged);
    });
  for (auto& thread : threads) thread.join();
  for (const auto& difference : found) EXPECT_EQ(difference, "") << "on threads at once";
}

// Empty when a parse run by run gives the table of the whole parse.
std::string compare_pieces(const std::string& text, std::uint32_t piece_bytes) {
  Parser pieces(piece_bytes), whole(UINT32_MAX / 4);
  auto a = pieces.parse_unchecked(text);
  auto b = whole.parse_unchecked(text);
  if (!a || !b) return "no parse";
  return first_difference(*a->root().table(), *b->root().table());
}

// A large file is parsed a run of items at a time; where a run would not
// parse on its own the file is parsed whole. Either way the table is the
// whole parse's.
TEST(NodeTable, RunsOfItemsReadAsTheWholeFile) {
  const std::string items =
      "//! inner doc\n#![allow(dead_code)]\nuse std::fmt;\n\n/// doc\n#[derive(Debug)]\npub struct P { x: u8 }\n"
      "impl fmt::Display for P {\n    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result { write!(f, \"{}\", self.x) }\n}\n"
      "// between\nconst C: u8 = 1;\nmacro_rules! m {\n    () => {};\n}\nfn g() {}\n";
  std::string many;
  for (int i = 0; i < 40; ++i) many += items;
  // The same items inside an item's body, indented as they would be there.
  const auto indented = [&](const std::string& text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = std::min(text.find('\n', at), text.size());
      out += "    " + text.substr(at, end - at) + "\n";
      at = end + 1;
    }
    return out;
  };
  std::string methods;
  for (int i = 0; i < 60; ++i)
    methods += "    /// doc\n    #[inline]\n    pub fn m" + std::to_string(i) + "(&self) -> u8 { self.x }\n    const K" +
               std::to_string(i) + ": u8 = 1;\n";
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"runs of items", many},
      {"a break inside a raw string", many + "static S: &str = r#\"\n}\nfn not_an_item() {}\n\"#;\n" + many},
      {"a break inside a block comment", "/*\n" + many + "*/\n" + many},
      {"a break inside a macro body", "m! {\nx;\nfn inside() {}\n" + many + "}\n" + many},
      {"damage in one run", many + "fn broken( {\n}\n" + many},
      {"no line end at the end", many + "fn last() {}"},
      {"a raw string last, then spaces", many + "const R: &str = r#\"z\"#;\n\n  \n"},
      // Distances past 16 bits: items far from the root, and an item, its
      // run and its subtree longer than a record holds.
      {"more records than a distance holds", [&] {
         std::string lots;
         for (int i = 0; i < 16; ++i) lots += many;
         return lots;
       }()},
      {"an item longer than a length holds",
       many + "const LONG: &str = \"" + std::string(70000, 'x') + "\";\nconst V: [u8; 3] = [" + [] {
         std::string list;
         for (int i = 0; i < 40000; ++i) list += "1,";
         return list;
       }() + "];\n" + many},
      // A long body of items is read a run of its items at a time, inside its item.
      {"a long module", many + "#[cfg(test)]\nmod tests {\n" + indented(many) + "}\n" + many},
      {"a long impl with a where clause", "impl<T> P<T>\nwhere\n    T: Clone,\n{\n" + methods + "}\n"},
      {"long trait, extern block and nested module",
       "pub trait T {\n" + methods + "}\nextern \"C\" {\n" + indented("fn ext(x: u8) -> u8;\n" + many) +
           "}\nmod outer {\n    mod inner {\n" + indented(indented(many)) + "    }\n}"},
      {"macros among a module's items", "mod m {\n" + indented(many + "m!();\nm! { x }\nm!(y);\n" + many) + "}\n"},
      {"a comment last in a body", "impl P {\n" + methods + "    // last\n}\n// after\n"},
      {"damage in a body", "mod m {\n" + indented(many + "fn broken( {\n}\n" + many) + "}\n" + many},
      {"a long body that holds no items",
       "fn f() {\n" + indented([] {
         std::string lets;
         for (int i = 0; i < 300; ++i) lets += "let v" + std::to_string(i) + " = 1;\nfn g() {}\n";
         return lets;
       }()) + "}\nstruct S {\n" + indented([] {
         std::string fields;
         for (int i = 0; i < 300; ++i) fields += "pub f" + std::to_string(i) + ": u8,\n";
         return fields;
       }()) + "}\n"},
      {"carriage returns", [&] {
         std::string crlf;
         for (char c : many) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
         return crlf;
       }()},
  };
  for (const auto& [what, text] : cases)
    for (std::uint32_t piece_bytes : {64u, 1000u}) EXPECT_EQ(compare_pieces(text, piece_bytes), "") << what;
}

void rust_files(const std::string& dir, std::vector<std::string>& out) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = dir + "/" + name;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) rust_files(path, out);
    else if (S_ISREG(st.st_mode) && name.ends_with(".rs")) out.push_back(path);
  }
  closedir(d);
}

// Debian's crate sources (librust-*-dev), where installed: real code in every shape.
TEST(NodeTable, MatchesTheCursorWalkOnRealCrates) {
  std::vector<std::string> files;
  rust_files("/usr/share/cargo/registry", files);
  if (files.empty()) GTEST_SKIP() << "no crate sources installed";
  for (const auto& path : files) {
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(compare(text), "") << path;
    ASSERT_EQ(compare_pieces(text, 512), "") << path << " in runs of items";
  }
}

}  // namespace
}  // namespace jeq_rust::syntax
