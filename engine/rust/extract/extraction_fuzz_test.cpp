// The whole extraction over damaged and odd sources: it must never crash,
// and every line it writes must read back as JSON (so as UTF-8).
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "jeq_vfs/vfs.hpp"
#include "rust/extract/run.hpp"

namespace jeq_rust::extract {
namespace {

// Wraps a Rust source in a small in-memory package, runs the extraction on it and parses back each
// line of output. One test damages a seed source with seeded random edits, another builds very
// deeply nested sources, and the last runs crate directories found on disk, without the line
// check. Where a source must also parse cleanly, the test compares the returned failures with an
// empty list.
const char* const seed_source = R"rs(#![allow(warnings)]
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

// Many of these open something without closing it, so one insertion can leave a string, comment or
// bracket running on. A later edit can cut the multi-byte characters in half.
const std::vector<std::string> splices = {
    "(", ")", "{", "}", "[", "]", "\"", "'", "\\", "!", "::", ";", ",", "=>", "let _ = ", "m!(", "println!(\"{}\", ",
    "r#\"", "\"#", "\\u{", "\\x", "é", "\n", "#[allow(", "#![", "match x { _ => ", "Command::new(", ".arg(", "b\"",
    "c\"", "/*", "*/", "//", "fn ", "impl ", "mod m { ", "<T as Tr>::", "&", "?", ".await", "\xF0\x9F\x98\x80"};

std::vector<std::string> lines_of(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Returns the parse failures, so a caller can insist on a clean source.
std::vector<std::string> extract_and_check(const std::string& lib_rs, const std::string& label) {
  jeq_vfs::Vfs snap(".");
  // The manifest is fixed and valid, so damage in src/lib.rs may show up in the failure list but
  // never as an error from run.
  snap.insert("Cargo.toml", "[package]\nname = \"app\"\nversion = \"0.1.0\"\n");
  snap.insert("src/lib.rs", lib_rs);
  snap.insert("src/other.rs", seed_source);
  std::string out;
  const auto stats = run(snap, out);
  EXPECT_TRUE(stats.has_value()) << label;
  // EXPECT_TRUE does not stop the function, so this return keeps an empty stats from being
  // dereferenced below.
  if (!stats) return {};
  for (const auto& l : lines_of(out)) {
    // The last argument turns exceptions off, so bad input gives a discarded value and the check
    // can print the line. Invalid UTF-8 inside a string is discarded too.
    const auto j = nlohmann::json::parse(l, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << label << ": " << l;
  }
  return stats->failures;
}

TEST(ExtractionFuzz, DamagedSourcesNeverCrash) {
  // All rounds share this generator, so replaying round 40 means running rounds 0 to 39 first.
  // Adding or removing a draw changes the texts that follow.
  std::mt19937 rng(20261216);
  const std::string seed = seed_source;
  EXPECT_EQ(extract_and_check(seed, "seed"), std::vector<std::string>{});
  for (int round = 0; round < 300; ++round) {
    std::string text = seed;
    const int edits = 1 + static_cast<int>(rng() % 6);
    for (int e = 0; e < edits; ++e) {
      // The + 1 lets an edit land at the very end and keeps the divisor above zero if earlier
      // edits emptied the text.
      const std::size_t at = rng() % (text.size() + 1);
      switch (rng() % 4) {
        case 0:
          text.insert(at, splices[rng() % splices.size()]);
          break;
        case 1:
          text.erase(at, rng() % 24);
          break;
        case 2: {
          const std::size_t from = rng() % (text.size() + 1);
          text.insert(at, text.substr(from, rng() % 80));
          break;
        }
        default:
          if (at < text.size()) text[at] = static_cast<char>(rng() % 256);
      }
    }
    extract_and_check(text, "round " + std::to_string(round));
  }
}

TEST(ExtractionFuzz, DeepMacrosAndChains) {
  std::string nested = "fn f() { ";
  // Each pass opens one parenthesis that the second loop closes. Both counts must stay equal, or
  // the empty failure list expected below no longer holds.
  for (int i = 0; i < 600; ++i) nested += "println!(\"{}\", ";
  nested += "std::process::Command::new(\"x\")";
  for (int i = 0; i < 600; ++i) nested += ")";
  nested += "; }";
  EXPECT_EQ(extract_and_check(nested, "nested macros"), std::vector<std::string>{});

  std::string chain = "fn f() { x";
  // Each call is the receiver of the next, so the expression nests 3000 deep although its brackets
  // do not.
  for (int i = 0; i < 3000; ++i) chain += ".arg(\"a\")";
  chain += "; }";
  extract_and_check(chain, "method chain");

  std::string matches = "fn f() { ";
  for (int i = 0; i < 300; ++i) matches += "match x { _ => ";
  matches += "()";
  for (int i = 0; i < 300; ++i) matches += " }";
  matches += " }";
  extract_and_check(matches, "nested matches");
}

// Debian ships real crates' sources as librust-*-dev packages; where they are
// installed, every one of them goes through the whole extraction.
TEST(ExtractionFuzz, InstalledCratesExtract) {
  const std::string registry = "/usr/share/cargo/registry";
  DIR* d = opendir(registry.c_str());
  if (!d) GTEST_SKIP() << "no crate sources at " << registry;
  std::vector<std::string> crates;
  // Copies each name at once, because readdir may reuse its entry on the next call.
  while (const dirent* e = readdir(d))
    if (e->d_name[0] != '.') crates.push_back(registry + "/" + e->d_name);
  closedir(d);
  for (const auto& dir : crates) {
    const auto snap = jeq_vfs::from_dir(dir);
    std::string out;
    const auto stats = run(snap, out);
    // A crate may lack a manifest the reader accepts; what matters is that it comes back.
    if (!stats) continue;
    EXPECT_GT(out.size(), 0u) << dir;
  }
}

}  // namespace
}  // namespace jeq_rust::extract
