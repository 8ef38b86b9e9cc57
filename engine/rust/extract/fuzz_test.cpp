// Arbitrary bytes as a manifest and as source files must never crash the
// extraction: every run ends in facts or in an error value, and every line
// it writes reads back as JSON (so as UTF-8). Bounded by the iteration
// count, with a fixed seed so a failure can be replayed.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "jeq_vfs/vfs.hpp"
#include "jeq_rust/run.hpp"
#include "rust/syntax/syntax.hpp"

namespace jeq_rust::extract {
namespace {

// Damages manifests, lock files and Rust sources with a seeded generator, puts them in an
// in-memory tree and runs the extraction, which must give either readable fact lines or an error
// with a message. The same source then goes straight to the parser, and TouchAll calls syntax
// helpers over the resulting tree. A second test leaves out the damage and feeds in source that is
// well formed but nested very deeply.
const std::vector<std::string> manifest_seeds = {
    "[package]\nname = \"p\"\nversion = \"0.1.0\"\n[dependencies]\na = { path = \"a\" }\n",
    "[workspace]\nmembers = [\"crates/*\", \"x/**/y\", \"[ab]?\"]\nexclude = [\"crates/z\"]\n"
    "[workspace.dependencies]\nq = { path = \"../q\" }\n[workspace.package]\nversion = \"1\"\n",
    "[package]\nname = \"p\"\nversion.workspace = true\nbuild = \"gen.rs\"\n[[bin]]\nname = \"b\"\n[[test]]\n[lib]\npath = 1\n",
};
// Something of everything the visitor writes facts for.
const char* const busy_source = R"rs(#![allow(warnings)]
use std::process::Command as Cmd;
use std::{env::var as getenv, fs};
type Res<T> = std::result::Result<T, String>;
const GIT: &str = "git";
static HOST: &str = "h\u{e9}\x41\
    continued";
fn git_path() -> &'static str { "git" }
fn from_env() -> String { getenv("GIT").unwrap_or_default() }
#[allow(clippy::all, reason = "x")]
pub fn run(p: &str, n: u8) -> Res<()> {
    let tool = GIT;
    let _ = Cmd::new(tool).arg("status").args(["a", "b"]).spawn();
    let home = std::env::var("HOME").unwrap();
    std::fs::write(home, "x").ok();
    match n { 1 => {}, _ if n > 2 => (), _ => { {} } }
    println!("{{\"id\":{}}}", n);
    write!(out, r#"{"a": {}}"#, vec![0; 3].len());
    assert!(matches!(n, 1), "{}", format!("{}", Cmd::new(from_env()).output().is_ok()));
    let x = |a: u8| a + 1;
    unsafe { std::process::exit(x(1).into()) }
}
#[cfg(test)]
mod tests {
    #[expect(dead_code)]
    fn t() { let _ = super::run("p", 1); std::process::abort(); }
}
impl<T: Clone> Wrapper<T> { fn new() -> Self { Self::default() } m!(x); }
macro_rules! m { ($x:expr) => { $x }; }
)rs";
const std::vector<std::string> source_seeds = {
    busy_source,
    "#![allow(dead_code)]\n/// doc\n#[cfg(test)]\nmod tests { use super::*; #[test] fn t() { assert!(1 == 1); } }\n",
    "impl<T: Clone> Foo<T> for Bar where T: Send { fn f(&self) -> Result<(), String> { let x = \"é\\n\"; Ok(()) } }\n",
    "macro_rules! m { ($x:expr) => { $x } }\nfn g() { m!(1); let v = vec![0; 3]; 'a: loop { break 'a; } }\n",
};

std::string mutate(std::mt19937& rng, std::string s) {
  static const std::string specials = "[]{}()<>=\"'#!/*\\\n.,;:&|-_ \x00\xff\xc3";
  const int edits = 1 + static_cast<int>(rng() % 8);
  for (int e = 0; e < edits; ++e) {
    const std::size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
    switch (rng() % 5) {
      case 0:  // insert a special character
        s.insert(at, 1, specials[rng() % specials.size()]);
        break;
      case 1:  // delete a run
        // The position may equal the size, so it is pulled back to the last byte. The empty check
        // must come first, because size() - 1 would wrap around.
        if (!s.empty()) s.erase(std::min(at, s.size() - 1), rng() % 8);
        break;
      case 2:  // random byte
        if (!s.empty()) s[std::min(at, s.size() - 1)] = static_cast<char>(rng() % 256);
        break;
      case 3:  // duplicate a slice
        // The empty check prevents a modulo by zero. substr returns a copy, so inserting into the
        // same string does not disturb the slice.
        if (!s.empty()) s.insert(at, s.substr(rng() % s.size(), rng() % 32));
        break;
      default:  // deep nesting
        // Repeats one opening character up to 1999 times with nothing to close it, so eight such
        // edits can add almost 16000 openers.
        s.insert(at, std::string(rng() % 2000, "([{<"[rng() % 4]));
        break;
    }
  }
  return s;
}

std::string random_bytes(std::mt19937& rng) {
  // The length runs from 0 to 511, so an empty file is possible too.
  std::string s(rng() % 512, '\0');
  for (char& c : s) c = static_cast<char>(rng() % 256);
  return s;
}

// Everything the syntax layer offers, over every node of a tree.
struct TouchAll : syntax::Visitor {
  // Counts the nodes entered, so the test can tell that the walk reached at least the root.
  std::size_t seen = 0;
  syntax::Step enter(const syntax::Node& n) override {
    ++seen;
    (void)n.span();
    if (n.is(kind::attribute_item)) {
      (void)syntax::attribute_path(n);
      (void)syntax::nested_paths(n);
    }
    if (n.named_count() < 64) (void)syntax::item_span(n);
    return syntax::Step::into;
  }
};

TEST(ExtractFuzz, ArbitraryManifestsAndSourcesNeverCrash) {
  // One generator feeds all 400 runs, so a failure at i is replayed by starting from 0, not by
  // jumping to i.
  std::mt19937 rng(20261215);
  for (int i = 0; i < 400; ++i) {
    // Of each four runs, the first has a random manifest and the second a random source, so the
    // two are never both noise. The other two mutate a seed for each.
    const std::string manifest =
        i % 4 == 0 ? random_bytes(rng) : mutate(rng, manifest_seeds[rng() % manifest_seeds.size()]);
    const std::string source = i % 4 == 1 ? random_bytes(rng) : mutate(rng, source_seeds[rng() % source_seeds.size()]);
    jeq_vfs::Vfs snap("fuzz");
    // This line and the next must test the same condition, or the source would not sit beside its
    // manifest. Since 3 and 4 share no factor, each layout meets each kind of input within 12
    // runs.
    snap.insert(i % 3 == 0 ? "Cargo.toml" : "crates/a/Cargo.toml", manifest);
    snap.insert(i % 3 == 0 ? "src/lib.rs" : "crates/a/src/lib.rs", source);
    snap.insert("Cargo.lock", mutate(rng, "[[package]]\nname = \"a\"\nversion = \"1\"\n"));
    std::string out;
    const auto r = run(snap, out);
    if (r) {
      EXPECT_TRUE(out.starts_with("{\"t\":\"header\"")) << i;
      std::istringstream lines(out);
      for (std::string l; std::getline(lines, l);)
        EXPECT_FALSE(nlohmann::json::parse(l, nullptr, false).is_discarded()) << i << ": " << l;
    } else {
      // A rejected input is an accepted result, but the error must have text to show.
      EXPECT_FALSE(r.error().display().empty()) << i;
    }

    syntax::Parser parser;
    // Parsing directly exercises the syntax layer whatever run made of the manifest.
    if (auto tree = parser.parse(source)) {
      TouchAll touch;
      syntax::walk(tree->root(), touch);
      EXPECT_GT(touch.seen, 0u);
      (void)syntax::print_tokens(tree->root(), syntax::Spacing::compact);
    }
  }
}

// The parse failures of a one-file package; its fact lines must read back.
std::vector<std::string> extract_one(const std::string& lib_rs) {
  jeq_vfs::Vfs snap(".");
  snap.insert("Cargo.toml", "[package]\nname = \"app\"\nversion = \"0.1.0\"\n");
  snap.insert("src/lib.rs", lib_rs);
  std::string out;
  const auto stats = run(snap, out);
  // The manifest is valid here, so an error from run fails the test. The return below still checks
  // stats, because EXPECT_TRUE carries on after a failure.
  EXPECT_TRUE(stats.has_value());
  std::istringstream lines(out);
  for (std::string l; std::getline(lines, l);) EXPECT_FALSE(nlohmann::json::parse(l, nullptr, false).is_discarded()) << l;
  return stats ? stats->failures : std::vector<std::string>{};
}

TEST(ExtractFuzz, DeepMacrosChainsAndMatches) {
  EXPECT_EQ(extract_one(busy_source), std::vector<std::string>{});  // the seed itself is clean Rust

  std::string nested = "fn f() { ";
  // The 600 parentheses opened here are matched by the 600 closers below, so the parser must
  // report no failure despite the depth.
  for (int i = 0; i < 600; ++i) nested += "println!(\"{}\", ";
  nested += "std::process::Command::new(\"x\")";
  for (int i = 0; i < 600; ++i) nested += ")";
  nested += "; }";
  EXPECT_EQ(extract_one(nested), std::vector<std::string>{});

  std::string chain = "fn f() { x";
  for (int i = 0; i < 3000; ++i) chain += ".arg(\"a\")";
  chain += "; }";
  extract_one(chain);

  std::string matches = "fn f() { ";
  // Each match is the arm value of the one before it. The 300 closers below end the matches, and
  // one more ends the function.
  for (int i = 0; i < 300; ++i) matches += "match x { _ => ";
  matches += "()";
  for (int i = 0; i < 300; ++i) matches += " }";
  matches += " }";
  extract_one(matches);
}

}  // namespace
}  // namespace jeq_rust::extract
