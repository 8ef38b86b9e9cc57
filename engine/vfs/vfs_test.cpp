/*
 * These tests build snapshots in memory, without touching the disk, and check that every lookup
 * goes by the normalised path. Normalisation and the choice of files are tested first as plain
 * functions, then through a small sample snapshot.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jeq_vfs/vfs.hpp"

namespace {
using jeq_vfs::Vfs;

TEST(Normalise, Cases) {
  const struct {
    std::string in, want;
  } cases[] = {
      {"a\\b.rs", "a/b.rs"}, {"././src/lib.rs", "src/lib.rs"}, {"//src", "src"},
      {".//x", "x"},         {"/./x", "./x"},                 {"", ""},
      {"a//b/../c/", "a//b/../c/"}, {"./", ""},               {"\\\\x", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(jeq_vfs::normalise(c.in), c.want) << c.in;
}

TEST(IsInteresting, Cases) {
  const struct {
    std::string path;
    bool want;
  } cases[] = {
      {"src/main.rs", true},         {".rs", true},
      {"rs", false},                 {"lib.RS", false},
      {"Cargo.toml", true},          {"Cargo.lock", true},
      {"crates/x/Cargo.lock", true}, {"a/Cargo.toml", true},
      {"crates/x/Cargo.toml.orig", false}, {"xCargo.toml", false},
      {"a/xCargo.toml", false},      {"cargo.toml", false},
      {"README.md", false},          {"Cargo.tomls", false},
  };
  for (const auto& c : cases) EXPECT_EQ(jeq_vfs::is_interesting(c.path), c.want) << c.path;
}

Vfs sample() {
  Vfs vfs("/repo");
  // Each file's text is its own path, so a read shows which entry was found.
  for (const char* p : {"src/lib.rs", "src/a/b.rs", "srcx/a.rs", "Cargo.toml", "src.rs"}) vfs.insert(p, p);
  return vfs;
}

std::vector<std::string> under(const Vfs& vfs, std::string_view dir) {
  std::vector<std::string> out;
  for (std::string_view p : vfs.under(dir)) out.emplace_back(p);
  return out;
}

TEST(Vfs, ReadAndContainsNormaliseTheirPath) {
  const auto vfs = sample();
  for (const char* p : {"src/lib.rs", "./src/lib.rs", "/src/lib.rs", "src\\lib.rs"}) {
    EXPECT_TRUE(vfs.contains(p)) << p;
    EXPECT_EQ(vfs.read(p), "src/lib.rs") << p;
  }
  EXPECT_FALSE(vfs.contains("src/none.rs"));
  EXPECT_EQ(vfs.read("src/none.rs"), std::nullopt);
}

TEST(Vfs, InsertReplacesUnderTheNormalisedKey) {
  Vfs vfs("r");
  vfs.insert("./a\\b.rs", "one");
  vfs.insert("a/b.rs", "two");
  vfs.insert("notes.txt", "kept all the same");
  // The first two inserts meet at "a/b.rs" and count once; "notes.txt" is the second entry, since
  // insert does not ask is_interesting.
  ASSERT_EQ(vfs.files.size(), 2u);
  EXPECT_EQ(vfs.read("a/b.rs"), "two");
  EXPECT_TRUE(vfs.contains("notes.txt"));
}

TEST(Vfs, UnderYieldsEveryDepthInKeyOrder) {
  const auto vfs = sample();
  // "src.rs" and "srcx/a.rs" share the letters but not the slash, so they must not appear.
  const std::vector<std::string> src{"src/a/b.rs", "src/lib.rs"};
  for (const char* d : {"src", "src/", "./src//", "src\\"}) EXPECT_EQ(under(vfs, d), src) << d;
  // In byte order "." comes before "/", which puts "src.rs" ahead of what lies in "src/".
  const std::vector<std::string> all{"Cargo.toml", "src.rs", "src/a/b.rs", "src/lib.rs", "srcx/a.rs"};
  for (const char* d : {"", "/", "./"}) EXPECT_EQ(under(vfs, d), all) << d;
  EXPECT_EQ(under(vfs, "src/a"), std::vector<std::string>{"src/a/b.rs"});
  EXPECT_TRUE(under(vfs, "none").empty());
  // A file's own path gains a slash as a prefix, so nothing is below it.
  EXPECT_TRUE(under(vfs, "src/lib.rs").empty());
}

}  // namespace
