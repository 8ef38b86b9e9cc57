/*
 * Checks extraction from manifest to written records, over fixture directories and small snapshots
 * built in memory. Some tests go through run from end to end; others enter later, through
 * prepare_reporting or emit_of, with metadata made from JSON, so that odd values can be tried
 * without writing a manifest for them. Output is cut into lines and mostly compared as exact text,
 * which makes the order of records and of their attributes part of what is checked. The manifest
 * line search is checked against a table and against a slow plain reading of random texts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "jeq_vfs/vfs.hpp"
#include "rust/extract/manifest_line.hpp"
#include "rust/base/paths.hpp"
#include "rust/extract/prepare.hpp"
#include "jeq_rust/run.hpp"
#include "jeq_rust/manifest.hpp"
#include "jeq_rust/manifest_json.hpp"

namespace jeq_rust::extract {
namespace {

using nlohmann::json;
using Files = std::vector<std::pair<std::string, std::string>>;
using paths::module_prefix;
using paths::parent_of;

// The files exist only in memory, under the root text "repo".
jeq_vfs::Vfs snapshot(const Files& files) {
  jeq_vfs::Vfs v("repo");
  for (const auto& [path, text] : files) v.insert(path, text);
  return v;
}

// A file that cannot be opened reads as an empty text, so a missing expectation shows up as a
// failed comparison and not as an error of its own.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Empty lines inside the text are kept, but a final '\n' opens no further line: "a\n\nb\n" gives
// "a", "" and "b".
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    auto j = text.find('\n', i);
    if (j == std::string_view::npos) j = text.size();
    out.emplace_back(text.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// The package- and file-level records: what the driver itself writes, not the visitor.
std::vector<std::string> driver_records(std::string_view stream) {
  std::vector<std::string> out;
  for (auto& line : lines_of(stream)) {
    // With exceptions turned off, a line that is not JSON gives a discarded value, which is
    // skipped below.
    const json r = json::parse(line, nullptr, false);
    if (r.is_discarded()) continue;
    const std::string kind = r.value("kind", "");
    const std::string from = r.value("from", "");
    // Since r is const, looking up an absent "t" is not allowed: every parsed record must have
    // one. The header matches neither kind of record and is dropped. A `contains` edge is kept
    // only when it starts at a package or a directory, which leaves out those that start at a file
    // or a symbol.
    const bool keep = r["t"] == "node" ? (kind == "package" || kind == "binary" || kind == "external" ||
                                          kind == "directory" || kind == "file")
                      : r["t"] == "edge" ? (kind == "depends_on" || (kind == "contains" &&
                                                                      (from.starts_with("pkg:") || from.starts_with("dir:"))))
                                         : false;
    if (keep) out.push_back(std::move(line));
  }
  return out;
}

TEST(ExtractFixtures, MetadataFactsAndFailures) {
  for (const std::string name : {"workspace", "rooted", "twins"}) {
    const std::string dir = std::string(JEQ_FIXTURES) + "/rust/" + name;
    const auto snap = jeq_vfs::from_dir(dir);

    const auto meta = manifest::read(snap);
    // A failed ASSERT leaves the whole test, so the fixtures after this one are not tried.
    ASSERT_TRUE(meta.has_value()) << name;
    // Compared as JSON values, so the layout and key order of the expected file do not matter.
    EXPECT_EQ(manifest::to_json(*meta), json::parse(slurp(dir + "/expected/metadata.json"), nullptr, false)) << name;
    // What one engine instance hands another reads back as it was.
    EXPECT_EQ(manifest::to_json(manifest::from_json(manifest::to_json(*meta))), manifest::to_json(*meta)) << name;

    std::string out;
    const auto stats = run(snap, out);
    ASSERT_TRUE(stats.has_value()) << name;
    const auto lines = lines_of(out);
    ASSERT_FALSE(lines.empty());
    // The header must come first, and its root is the directory text exactly as it was passed to
    // from_dir.
    EXPECT_EQ(json::parse(lines[0], nullptr, false),
              (json{{"t", "header"}, {"schema", "0.1.0"}, {"extractor", "rust"}, {"root", dir}}));
    // Compared as text, unlike the metadata: a change in record order or in attribute order fails
    // here.
    EXPECT_EQ(driver_records(out), lines_of(slurp(dir + "/expected/facts.ndjson"))) << name;
    // One failure per line; an empty file stands for no failures.
    EXPECT_EQ(stats->failures, lines_of(slurp(dir + "/expected/failures.txt"))) << name;
  }
}

TEST(ExtractRun, NoManifestFailsAndWritesNothing) {
  std::string out;
  const auto r = run(snapshot({{"src/lib.rs", "fn f() {}"}}), out);
  // The error may only be read once it is certain that there is no value, hence ASSERT.
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "cargo metadata: no Cargo.toml anywhere in the snapshot");
  EXPECT_EQ(out, "");
}

// Emission over a hand-made metadata value, read as the value another engine
// instance hands over.
std::pair<Stats, std::vector<std::string>> emit_of(const jeq_vfs::Vfs& snap, const json& metadata) {
  const Prepared p = prepare_reporting(snap, manifest::from_json(metadata), [](std::uint32_t) {}, [] {});
  std::string out;
  const Stats stats = p.emit(snap, p.gathered(), out);
  auto lines = lines_of(out);
  // Drops the header, which join_into writes before all else, even without packages; there is
  // therefore at least one line to erase.
  lines.erase(lines.begin());
  return {stats, lines};
}

TEST(ExtractEmit, MetadataEdgeCases) {
  // Without packages only the header is written, and it counts neither as a node nor as an edge.
  const auto empty = emit_of(snapshot({}), json{{"packages", json::array()}});
  EXPECT_TRUE(empty.second.empty());
  EXPECT_EQ(empty.first.packages + empty.first.files + empty.first.nodes + empty.first.edges, 0u);

  // Each odd entry tries one fallback. A target without a name takes its package's name, a kind
  // given as plain text instead of a list makes no binary, and a dependency whose name is a number
  // is dropped. The package "other" has no manifest path, so its evidence names the file "" and
  // its directory is the snapshot root.
  const auto odd = emit_of(
      snapshot({{"Cargo.toml", "[package]\nname = \"pack\"\n[dependencies]\npack-util = \"1\"\nserde_json = \"1\"\n"},
                {"u/Cargo.toml", ""}}),
      json::parse(R"({"packages": [
        {"name": 7, "manifest_path": "x/Cargo.toml"},
        {"name": "pack", "manifest_path": "Cargo.toml",
         "targets": [{"kind": ["bin", "bin"]}, {"kind": "bin", "name": "no"}, {"kind": ["lib"], "name": "l"}],
         "dependencies": [{"name": "pack-util"}, {"name": "serde-json", "kind": "dev"}, {"name": 3},
                          {"name": "missing"}]},
        {"name": "pack_util", "manifest_path": "u/Cargo.toml", "targets": [{"kind": ["bin"]}]},
        {"name": "other", "targets": [{"kind": ["bin"], "name": "pack"}], "dependencies": [{"name": "serde-json"}]}
      ]})"));
  // Four entries are given, but the one named 7 has no text name and is not counted.
  EXPECT_EQ(odd.first.packages, 3u);
  // The manifest has pack-util on its fourth line, hence [4,4]. It spells serde_json with an
  // underscore, so the search for "serde-json" finds nothing and the line falls back to 1, as it
  // does for "missing". Nodes that two packages share, such as bin:pack, dir: and ext:serde-json,
  // appear only where they are first written, while each package still gets its own edges to them.
  EXPECT_EQ(odd.second, (std::vector<std::string>{
      R"({"t":"node","id":"pkg:pack","kind":"package","attrs":{"name":"pack","version":""}})",
      R"({"t":"node","id":"bin:pack","kind":"binary","attrs":{"name":"pack"}})",
      R"({"t":"edge","kind":"contains","from":"pkg:pack","to":"bin:pack"})",
      // the crate map turns hyphens into underscores
      R"({"t":"edge","kind":"depends_on","from":"pkg:pack","to":"pkg:pack_util","ev":[{"file":"Cargo.toml","line":[4,4],"extractor":"rust"}],"attrs":{"kind":"normal"}})",
      R"({"t":"node","id":"ext:serde-json","kind":"external","attrs":{"name":"serde-json"}})",
      R"({"t":"edge","kind":"depends_on","from":"pkg:pack","to":"ext:serde-json","ev":[{"file":"Cargo.toml","line":[1,1],"extractor":"rust"}],"attrs":{"kind":"dev"}})",
      R"({"t":"node","id":"ext:missing","kind":"external","attrs":{"name":"missing"}})",
      R"({"t":"edge","kind":"depends_on","from":"pkg:pack","to":"ext:missing","ev":[{"file":"Cargo.toml","line":[1,1],"extractor":"rust"}],"attrs":{"kind":"normal"}})",
      R"({"t":"node","id":"dir:","kind":"directory","attrs":{"path":""}})",
      R"({"t":"edge","kind":"contains","from":"pkg:pack","to":"dir:"})",
      R"({"t":"node","id":"pkg:pack_util","kind":"package","attrs":{"name":"pack_util","version":""}})",
      R"({"t":"node","id":"bin:pack_util","kind":"binary","attrs":{"name":"pack_util"}})",
      R"({"t":"edge","kind":"contains","from":"pkg:pack_util","to":"bin:pack_util"})",
      R"({"t":"node","id":"dir:u","kind":"directory","attrs":{"path":"u"}})",
      R"({"t":"edge","kind":"contains","from":"pkg:pack_util","to":"dir:u"})",
      R"({"t":"node","id":"pkg:other","kind":"package","attrs":{"name":"other","version":""}})",
      R"({"t":"edge","kind":"contains","from":"pkg:other","to":"bin:pack"})",
      R"({"t":"edge","kind":"depends_on","from":"pkg:other","to":"ext:serde-json","ev":[{"file":"","line":[1,1],"extractor":"rust"}],"attrs":{"kind":"normal"}})",
      R"({"t":"edge","kind":"contains","from":"pkg:other","to":"dir:"})",
  }));
}

TEST(ExtractPrepare, RootsPrefixesFlagsAndCallbacks) {
  const auto snap = snapshot({
      {"Cargo.toml", "[package]\nname = \"app\"\n[workspace]\nmembers = [\"crates/a\", \"src/inner\"]\n"},
      {"build.rs", "fn main() {}"},
      {"src/lib.rs", ""},
      {"src/bin/tool.rs", "fn main() {}"},
      {"src/net/mod.rs", ""},
      {"src/net/wire.rs", ""},
      {"src/bad.rs", "fn ("},
      {"src/notes.txt.rs.rs", ""},
      {"tests/smoke.rs", ""},
      {"src/inner/Cargo.toml", "[package]\nname = \"my-inner\"\n"},
      {"src/inner/src/lib.rs", ""},
      {"crates/a/Cargo.toml", "[package]\nname = \"a\"\n"},
      {"crates/a/src/lib.rs", ""},
  });
  const auto meta = manifest::read(snap);
  ASSERT_TRUE(meta.has_value());
  std::vector<std::uint32_t> totals;
  std::uint32_t calls = 0;
  const Prepared p = prepare_reporting(snap, *meta, [&](std::uint32_t t) { totals.push_back(t); }, [&] { ++calls; });
  // Seven files belong to app, counting src/bad.rs, and one to each of the two other packages: 7 +
  // 1 + 1 = 9. The total is reported a single time.
  EXPECT_EQ(totals, std::vector<std::uint32_t>{9});  // build.rs and the nested package's file are not app's
  // The file that fails to parse is counted as done too, so progress reaches the total.
  EXPECT_EQ(calls, 9u);
  // src/bad.rs becomes a failure and is absent from the packages, which is why eight files are
  // listed below and not nine.
  EXPECT_EQ(p.failures.size(), 1u);
  EXPECT_TRUE(p.failures[0].starts_with("src/bad.rs: ")) << p.failures[0];

  std::vector<std::string> seen;
  for (const auto& [id, files] : p.packages)
    for (const auto& f : files) seen.push_back(std::string(id.text()) + " " + f.path + " [" + f.module_prefix + "]" + (f.test ? " test" : ""));
  // Files come sorted by path within their package. src/bin/tool.rs lies under both "src" and
  // "src/bin", and its prefix is taken from the outer root: bin::tool and not tool.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "pkg:app src/bin/tool.rs [bin::tool]",
                      "pkg:app src/lib.rs []",
                      "pkg:app src/net/mod.rs [net]",
                      "pkg:app src/net/wire.rs [net::wire]",
                      "pkg:app src/notes.txt.rs.rs [notes.txt]",
                      "pkg:app tests/smoke.rs [smoke] test",
                      "pkg:a crates/a/src/lib.rs []",
                      "pkg:my-inner src/inner/src/lib.rs []",
                  }));
  // The key has the underscore that Rust code would use, while the id keeps the name from the
  // manifest.
  EXPECT_EQ(p.crates.at("my_inner"), jeq_schema::Id::package("my-inner"));
  EXPECT_EQ(p.crates.size(), 3u);
}

// A module declared `#[cfg(test)] mod name;` is test code in its own file and
// in every file below its directory, as an inline test module is.
TEST(ExtractPrepare, TestModulesDeclaredInAnotherFile) {
  // src/tests/helpers.rs has no attribute of its own and is test code only through the declaration
  // of tests in lib.rs. In src/util.rs the attribute covers the inline module, so deep is test
  // code and more, declared after it, is not. The file main.rs of tool is a target's root, so its
  // checks module is looked for beside it and not in a directory named main.
  const auto snap = snapshot({
      {"Cargo.toml", "[package]\nname = \"app\"\n"},
      {"src/lib.rs", "#[cfg(test)]\nmod tests;\nmod net;\nmod util;\n#[cfg(not(test))]\nmod prod;\n"},
      {"src/tests.rs", "mod helpers;\nfn t() {}\n"},
      {"src/tests/helpers.rs", ""},
      {"src/net/mod.rs", "#[cfg(test)] mod wire_tests;\nmod wire;\n"},
      {"src/net/wire.rs", ""},
      {"src/net/wire_tests.rs", ""},
      {"src/util.rs", "#[cfg(test)]\nmod inner {\n  mod deep;\n}\nmod more;\n"},
      {"src/util/inner/deep.rs", ""},
      {"src/util/more.rs", ""},
      {"src/prod.rs", ""},
      {"src/bin/tool/main.rs", "fn main() {}\n#[cfg(test)]\nmod checks;\n"},
      {"src/bin/tool/checks.rs", ""},
  });
  const auto meta = manifest::read(snap);
  ASSERT_TRUE(meta.has_value());
  const Prepared p = prepare_reporting(snap, *meta, [](std::uint32_t) {}, [] {});
  std::vector<std::string> tests;
  for (const auto& [id, files] : p.packages)
    for (const auto& f : files)
      if (f.test) tests.push_back(f.path);
  // src/prod.rs must stay out: its attribute mentions test, but negated.
  EXPECT_EQ(tests, (std::vector<std::string>{"src/bin/tool/checks.rs", "src/net/wire_tests.rs", "src/tests.rs",
                                             "src/tests/helpers.rs", "src/util/inner/deep.rs"}));
  // The file node and the symbols follow.
  std::string out;
  ASSERT_TRUE(run(snap, out).has_value());
  // The text has two lines, each ended by '\n', hence "lines":2.
  EXPECT_NE(out.find(R"({"t":"node","id":"file:src/tests.rs","kind":"file","attrs":{"lines":2,"path":"src/tests.rs","role":"test"}})"),
            std::string::npos);
  // Nothing inside src/tests.rs marks the function t as a test; its role comes from the file's
  // flag.
  EXPECT_NE(out.find(R"("id":"sym:app::tests::t","kind":"symbol","attrs":{"lang:kind":"fn","lines":1,"name":"t","role":"test"})"),
            std::string::npos);
}

// What is not measured is said, with its reason; what is measured with parts
// the grammar cannot read is said too, with the lines skipped.
TEST(ExtractRun, LeftOutAndDamagedFiles) {
  // Each file stands for one outcome. A lone \xE9 byte is not valid UTF-8, `mod gone;` has no file
  // at all, and the path attribute leads into a directory named target. src/clean.rs is declared
  // nowhere but lies below the source root, so it is parsed and not reported.
  auto snap = snapshot({
      {"Cargo.toml", "[package]\nname = \"app\"\n"},
      {"build.rs", "fn main() {}"},
      {"src/lib.rs", "mod ffi;\nmod bad;\nfn before() {}\nfn g(x: &(dyn 'a + Tr)) {}\nfn after() {}\n"
                     "mod gone;\n#[path = \"target/gen.rs\"]\nmod generated;\nmod linked;\nmod inline { mod deeper; }\n"},
      {"src/ffi.rs", "pub fn g() {\n    h((a, #[cfg(x)] b));\n}\n"},
      {"src/bad.rs", "fn ("},
      {"src/latin1.rs", "// caf\xE9\nfn f() {}\n"},
      {"src/clean.rs", "fn c() {}\n"},
      {"src/inline/deeper/mod.rs", "fn d() {}\n"},
      {"fuzz/Cargo.toml", "[package]\nname = \"fuzz\"\n\n[workspace]\nmembers = [\".\"]\n"},
  });
  // Only the link is recorded, not a file of that path, so `mod linked;` counts as missing and the
  // link is given as the reason.
  snap.links.insert("src/linked.rs");
  std::string out;
  const auto stats = run(snap, out);
  ASSERT_TRUE(stats.has_value());
  using L = LeftOut;
  // Sorted by path, with one entry for each path. For gone, the first candidate is named, not
  // src/gone/mod.rs. The module deeper is absent from the list because its second candidate,
  // src/inline/deeper/mod.rs, exists.
  EXPECT_EQ(stats->left_out,
            (std::vector<L>{{"build.rs", "outside every target's source root"},
                            {"fuzz/Cargo.toml", "another workspace: scan it on its own"},
                            {"src/bad.rs", "syntax error at line 1, column 0"},
                            {"src/gone.rs", "declared module, not read: file not found"},
                            {"src/latin1.rs", "not UTF-8"},
                            {"src/linked.rs", "declared module, not read: is a symbolic link"},
                            {"src/target/gen.rs", "declared module, not read: directories named target are skipped"}}));
  // Only files that were tried and could not be used are failures; build.rs and the missing
  // modules are left out without being one.
  EXPECT_EQ(stats->failures, (std::vector<std::string>{"src/bad.rs: syntax error at line 1, column 0",
                                                       "src/latin1.rs: not UTF-8"}));
  EXPECT_EQ(stats->damaged, (std::vector<Damaged>{{"src/ffi.rs", {{2, 2}}}, {"src/lib.rs", {{4, 4}}}}));
  // The rest of a damaged file is measured as written.
  for (const char* id : {"sym:app::before", "sym:app::after", "sym:app::ffi::g"})
    EXPECT_NE(out.find(std::string(R"({"t":"node","id":")") + id + "\""), std::string::npos) << id;
}

TEST(ExtractPrepare, SourceRoots) {
  const auto roots = [](const char* targets, std::string_view dir) {
    std::vector<std::string> out;
    // The package is copied out of a temporary that ends with this statement; a reference to it
    // would dangle.
    const auto package = manifest::from_json(json{{"packages", json::array({json::parse(targets)})}}).packages.at(0);
    for (const auto& r : source_roots(package, dir)) out.push_back(r.dir + (r.test ? " test" : ""));
    return out;
  };
  using V = std::vector<std::string>;
  // The test target in src adds no second root and does not turn "src" into test code, while
  // examples is a root of its own and is marked. The build script and the path that is not text
  // add nothing.
  EXPECT_EQ(roots(R"({"targets": [{"kind": ["lib"], "src_path": "src/lib.rs"},
                                 {"kind": ["bin"], "src_path": "src/bin/tool.rs"},
                                 {"kind": ["test"], "src_path": "src/t.rs"},
                                 {"kind": ["example"], "src_path": "examples/e.rs"},
                                 {"kind": ["custom-build"], "src_path": "build.rs"},
                                 {"kind": ["lib"], "src_path": 5}]})", ""),
            (V{"src", "src/bin", "examples test"}));
  // With only a build script no root is left, so the package directory's own src is used.
  EXPECT_EQ(roots(R"({"targets": [{"kind": ["custom-build"], "src_path": "p/build.rs"}]})", "p"), V{"p/src"});
  EXPECT_EQ(roots(R"({})", ""), V{"src"});
  // Both paths have the parent "", because a '/' in first position counts as none, and equal roots
  // are listed once.
  EXPECT_EQ(roots(R"({"targets": [{"src_path": "/main.rs"}, {"src_path": "main.rs"}]})", ""), V{""});
}

TEST(ExtractPrepare, SameNameKeepsLaterInCrateMapAndNoPackagesCallsTotalOnce) {
  const Prepared p = prepare_reporting(snapshot({}), manifest::from_json(json::parse(R"({"packages": [
      {"name": "a-b", "manifest_path": "x/Cargo.toml"}, {"name": "a_b", "manifest_path": "y/Cargo.toml"}]})")),
                                       [](std::uint32_t) {}, [] {});
  // Both names turn into the key a_b, and the package listed later takes it.
  EXPECT_EQ(p.crates.at("a_b"), jeq_schema::Id::package("a_b"));

  // A package without a text name is no package, but its directory still keeps
  // its files out of the package it sits in.
  const Prepared nested = prepare_reporting(
      snapshot({{"src/lib.rs", ""}, {"src/x/a.rs", ""}, {"src/y/b.rs", ""}}),
      manifest::from_json(json::parse(R"({"packages": [{"name": "top", "manifest_path": "Cargo.toml"},
                                   {"name": false, "manifest_path": "src/x/Cargo.toml"}]})")),
      [](std::uint32_t) {}, [] {});
  ASSERT_EQ(nested.packages.size(), 1u);
  std::vector<std::string> paths;
  for (const auto& f : nested.packages[0].second) paths.push_back(f.path);
  // src/x/a.rs belongs to no package at all: the unnamed one claims its directory but is not
  // emitted.
  EXPECT_EQ(paths, (std::vector<std::string>{"src/lib.rs", "src/y/b.rs"}));
  EXPECT_EQ(nested.crates.size(), 1u);
  std::vector<std::uint32_t> totals;
  int calls = 0;
  prepare_reporting(snapshot({}), manifest::from_json(json::object()), [&](std::uint32_t t) { totals.push_back(t); }, [&] { ++calls; });
  // The total is reported even when it is 0, and no per-file call follows.
  EXPECT_EQ(totals, std::vector<std::uint32_t>{0});
  EXPECT_EQ(calls, 0);
}

TEST(ExtractPaths, ParentAndModulePrefix) {
  const std::vector<std::pair<std::string, std::string>> parents = {
      {"Cargo.toml", ""}, {"/x", ""}, {"a/b/c.rs", "a/b"}, {"a/", "a"}};
  for (const auto& [path, want] : parents) EXPECT_EQ(parent_of(path), want) << path;
  // "src/.rs" has nothing left once its suffix is gone. "srcx/a.rs" shares only the letters of the
  // root, and an empty root would need the path to start with '/'.
  const std::vector<std::tuple<std::string, std::string, std::string>> prefixes = {
      {"src", "src/lib.rs", ""},          {"src", "src/main.rs", ""},
      {"src", "src/net/mod.rs", "net"},   {"src", "src/net/wire.rs", "net::wire"},
      {"src", "src/bin/tool/main.rs", "bin::tool"}, {"tests", "tests/smoke.rs", "smoke"},
      {"crates/a/src", "crates/b/src/x.rs", ""}, {"", "src/x.rs", ""},
      {"src", "src/.rs", ""},             {"src", "srcx/a.rs", ""},
  };
  for (const auto& [root, path, want] : prefixes) EXPECT_EQ(module_prefix(root, path), want) << root << " " << path;
}

TEST(ExtractManifestLine, FirstDeclaringLine) {
  // Covers a "\r\n" ending, an indented key, an ideographic space before rand, which must be
  // trimmed as white space, and a last line without '\n'.
  const std::string text =
      "[package]\r\nname = \"pack\"\n\n[dependencies]\n  serde_json = \"1\"\nserde = { version = \"1\" }\n"
      "tokio.workspace = true\n\u3000rand   = \"0.8\"\n[dependencies.regex]\nversion = \"1\"\nlog";
  const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> cases = {
      {"serde", 6}, {"serde_json", 5}, {"tokio", 7}, {"rand", 8}, {"regex", 9},
      {"pack", 1},  {"log", std::nullopt}, {"absent", std::nullopt}, {"version", 10},
      // Any text the line starts with, up to white space and then '=' or '.'.
      {"rand ", 8}, {"serde = { version", 6}, {"tokio.workspace ", 7}, {"", 1}, {"serde_js", std::nullopt},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(manifest_line(text, name), want) << name;
}

// The contract read plainly, line by line, for manifests of ASCII white space.
std::optional<std::uint32_t> first_declaring_line(std::string_view text, std::string_view name) {
  // Strips the front only; white space at the end of a line cannot change a match that is read
  // from the left.
  const auto trim = [](std::string_view s) {
    while (!s.empty() && std::string_view(" \t\r\v\f").find(s.front()) != std::string_view::npos) s.remove_prefix(1);
    return s;
  };
  std::uint32_t number = 0;
  // With <= an empty text still has one line, and so does the empty rest after a final '\n'.
  for (std::size_t i = 0; i <= text.size();) {
    const std::size_t j = std::min(text.find('\n', i), text.size());
    std::string_view line = text.substr(i, j - i);
    // The '\r' belongs to the line ending only when a '\n' follows; on a last line without one it
    // stays part of the text.
    if (line.ends_with('\r') && j < text.size()) line.remove_suffix(1);
    ++number;
    line = trim(line);
    // In a header the name may stand anywhere, even within a longer word, and needs no '=' or '.'
    // after it.
    if (line.starts_with('[') && line.find(name) != std::string_view::npos) return number;
    if (line.starts_with(name)) {
      const auto rest = trim(line.substr(name.size()));
      if (rest.starts_with('=') || rest.starts_with('.')) return number;
    }
    i = j + 1;
  }
  return std::nullopt;
}

// Many names against one manifest of many headers, some of them sharing
// texts across the '\n' that joins them, give what the plain reading gives.
TEST(ExtractManifestLine, ManyNamesAgreeWithPlainReading) {
  // The doubled "\n" and the piece that opens a header make short lines and many headers likely.
  const std::vector<std::string> pieces = {"[", "]", "dependencies", ".", "=", " ", "\t", "\r", "a", "ab", "b-c",
                                           "\"", "x y", "\n", "\n", "\n[dependencies.", "tokio", "ok", "[["};
  // A name holding '\n' can never lie within one line, so the plain reading finds nothing for it.
  // An answer for "]\n[" would mean that a match ran from one header into the next.
  const std::vector<std::string> names = {"", "a", "ab", "b", "b-c", "c\na", "]\n[", "dependencies", "tokio", "kio",
                                          "ok]", "][", "][d", "a ", "x y", "[dependencies.ab]", "ab]\n", "zz", "]", "\"a\""};
  // The fixed seed and the plain remainder give the same texts in every run and with every
  // standard library; the library's distributions would not promise that.
  std::mt19937 rng(14);
  for (int round = 0; round < 300; ++round) {
    std::string text;
    // From 0 to 79 pieces, so the empty manifest can come up as well.
    const std::size_t count = rng() % 80;
    for (std::size_t k = 0; k < count; ++k) text += pieces[rng() % pieces.size()];
    // One index answers all the names, so a lookup that disturbed the next one would show here.
    const ManifestLines lines(text);
    for (const auto& name : names)
      ASSERT_EQ(lines.find(name), first_declaring_line(text, name)) << json(text).dump() << " " << json(name).dump();
  }
}

TEST(ExtractEmit, LineCounts) {
  // A last line without '\n' counts, a final '\n' adds no line, and "\r\n" is one ending. The byte
  // order mark is no line of its own.
  const std::vector<std::pair<std::string, std::uint64_t>> cases = {
      {"", 0}, {"//\n//", 2}, {"//\n", 1}, {"//\r\n//\r\n", 2}, {"\n\n", 2}, {"\xEF\xBB\xBF//", 1}};
  for (const auto& [text, want] : cases) {
    const auto snap = snapshot({{"Cargo.toml", "[package]\nname = \"p\"\n"}, {"src/lib.rs", text}});
    std::string out;
    ASSERT_TRUE(run(snap, out).has_value());
    const auto lines = lines_of(out);
    // The quoted id also stands in edges that lead to the file, so the line must contain "node" as
    // well.
    const auto file = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("\"file:src/lib.rs\"") != std::string::npos && l.find("\"node\"") != std::string::npos; });
    ASSERT_NE(file, lines.end()) << text;
    EXPECT_EQ(json::parse(*file)["attrs"]["lines"], want) << json(text).dump();
  }
}

}  // namespace
}  // namespace jeq_rust::extract
