// Arbitrary bytes as a manifest and as source files must never crash the
// extraction: every run ends in facts or in an error value. Bounded by the
// iteration count, with a fixed seed so a failure can be replayed.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "jeq_vfs/vfs.hpp"
#include "rust/extract/run.hpp"
#include "rust/syntax/syntax.hpp"

namespace jeq_rust::extract {
namespace {

const std::vector<std::string> manifest_seeds = {
    "[package]\nname = \"p\"\nversion = \"0.1.0\"\n[dependencies]\na = { path = \"a\" }\n",
    "[workspace]\nmembers = [\"crates/*\", \"x/**/y\", \"[ab]?\"]\nexclude = [\"crates/z\"]\n"
    "[workspace.dependencies]\nq = { path = \"../q\" }\n[workspace.package]\nversion = \"1\"\n",
    "[package]\nname = \"p\"\nversion.workspace = true\nbuild = \"gen.rs\"\n[[bin]]\nname = \"b\"\n[[test]]\n[lib]\npath = 1\n",
};
const std::vector<std::string> source_seeds = {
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
        if (!s.empty()) s.erase(std::min(at, s.size() - 1), rng() % 8);
        break;
      case 2:  // random byte
        if (!s.empty()) s[std::min(at, s.size() - 1)] = static_cast<char>(rng() % 256);
        break;
      case 3:  // duplicate a slice
        if (!s.empty()) s.insert(at, s.substr(rng() % s.size(), rng() % 32));
        break;
      default:  // deep nesting
        s.insert(at, std::string(rng() % 2000, "([{<"[rng() % 4]));
        break;
    }
  }
  return s;
}

std::string random_bytes(std::mt19937& rng) {
  std::string s(rng() % 512, '\0');
  for (char& c : s) c = static_cast<char>(rng() % 256);
  return s;
}

// Everything the syntax layer offers, over every node of a tree.
struct TouchAll : syntax::Visitor {
  std::size_t seen = 0;
  syntax::Step enter(const syntax::Node& n) override {
    ++seen;
    (void)n.span();
    if (n.is("attribute_item")) {
      (void)syntax::attribute_path(n);
      (void)syntax::nested_paths(n);
    }
    if (n.named_count() < 64) (void)syntax::item_span(n);
    return syntax::Step::into;
  }
};

TEST(ExtractFuzz, ArbitraryManifestsAndSourcesNeverCrash) {
  std::mt19937 rng(20261215);
  for (int i = 0; i < 400; ++i) {
    const std::string manifest =
        i % 4 == 0 ? random_bytes(rng) : mutate(rng, manifest_seeds[rng() % manifest_seeds.size()]);
    const std::string source = i % 4 == 1 ? random_bytes(rng) : mutate(rng, source_seeds[rng() % source_seeds.size()]);
    jeq_vfs::Vfs snap("fuzz");
    snap.insert(i % 3 == 0 ? "Cargo.toml" : "crates/a/Cargo.toml", manifest);
    snap.insert(i % 3 == 0 ? "src/lib.rs" : "crates/a/src/lib.rs", source);
    snap.insert("Cargo.lock", mutate(rng, "[[package]]\nname = \"a\"\nversion = \"1\"\n"));
    std::string out;
    const auto r = run(snap, out);
    if (r) {
      EXPECT_TRUE(out.starts_with("{\"t\":\"header\"")) << i;
    } else {
      EXPECT_FALSE(r.error().display().empty()) << i;
    }

    syntax::Parser parser;
    if (auto tree = parser.parse(source)) {
      TouchAll touch;
      syntax::walk(tree->root(), touch);
      EXPECT_GT(touch.seen, 0u);
      (void)syntax::print_tokens(tree->root(), syntax::Spacing::compact);
    }
  }
}

}  // namespace
}  // namespace jeq_rust::extract
