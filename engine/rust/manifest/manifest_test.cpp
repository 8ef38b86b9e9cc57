/*
 * Exercises the manifest reader on small snapshots built in memory from pairs of path and text.
 * Most tests are tables of cases run through one loop: the helpers build the snapshot, read it,
 * and flatten the result into short strings that compare as whole lists, so order and duplicates
 * count as much as content. Those strings are taken from the JSON form, which means the checks of
 * packages and targets also depend on to_json. Path joining, glob matching and target naming are
 * tested directly as well.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "jeq_vfs/vfs.hpp"
#include "rust/manifest/members.hpp"
#include "rust/base/paths.hpp"
#include "jeq_rust/manifest.hpp"
#include "jeq_rust/manifest_json.hpp"
#include "rust/manifest/targets.hpp"

namespace jeq_rust::manifest {
namespace {

using Files = std::vector<std::pair<std::string, std::string>>;
using paths::join;
using paths::resolve;

jeq_vfs::Vfs snapshot(const Files& files) {
  jeq_vfs::Vfs v("repo");
  for (const auto& [path, text] : files) v.insert(path, text);
  return v;
}

// The extra text lands right after the version line, still inside [package]. Keys such as
// `autobins = false` therefore belong to the package as long as they precede the first table
// header in that text.
std::string pkg(std::string_view name, std::string_view extra = "") {
  return "[package]\nname = \"" + std::string(name) + "\"\nversion = \"0.1.0\"\n" + std::string(extra);
}

// "name@manifest_path" for every package record.
std::vector<std::string> packages_of(const Metadata& meta) {
  std::vector<std::string> out;
  // The lookups below need a name on every package: to_json leaves an absent one out, and a const
  // JSON value cannot add the key on access.
  const auto value = to_json(meta);
  for (const auto& p : value["packages"])
    out.push_back(p["name"].get<std::string>() + "@" + p["manifest_path"].get<std::string>());
  return out;
}

TEST(ManifestPaths, JoinAndResolve) {
  // Joining strips leading "./" steps and surplus slashes between the parts but leaves ".."
  // standing: "a" and "../b" give "a/../b". A slash at the end of the second part survives.
  const std::vector<std::tuple<std::string, std::string, std::string>> joins = {
      {"", "Cargo.toml", "Cargo.toml"},       {"a/", "./././b", "a/b"},
      {"a//", "b/", "a/b/"},                  {"a", "../b", "a/../b"},
  };
  for (const auto& [dir, rel, want] : joins) EXPECT_EQ(join(dir, rel), want) << dir << " + " << rel;
  // Resolving folds the steps away: "crates/a" with "../b" gives "crates/b". Steps above the top
  // are dropped, so "../../x" from the empty base is "x". Backslashes separate like slashes, and a
  // leading slash does not leave the base: "/abs/p" under "a" is "a/abs/p".
  const std::vector<std::tuple<std::string, std::string, std::string>> resolves = {
      {"crates/a", "../b", "crates/b"}, {"", "../../x", "x"}, {"a", "./b//c/", "a/b/c"},
      {"a", "..\\b", "b"},              {"a", "/abs/p", "a/abs/p"}, {"a/b", "..", "a"},
  };
  for (const auto& [base, rel, want] : resolves) EXPECT_EQ(resolve(base, rel), want) << base << " + " << rel;
}

TEST(ManifestMembers, GlobComponents) {
  // A question mark takes one character rather than one byte, as "aéc" shows, where the middle
  // letter has two bytes in UTF-8. A "[" that is not closed stands for itself. "x*y*z" needs its
  // last letter at the end, so "xaaybb" fails although the first two letters are found.
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"*", "anything", true},   {"*-cli", "tool-cli", true}, {"*-cli", "tool-cli2", false},
      {"a?c", "abc", true},      {"a?c", "aéc", true},        {"[ab]x", "bx", true},
      {"[!ab]x", "bx", false},   {"[a-c]*", "cat", true},     {"x*y*z", "xaaybbz", true},
      {"x*y*z", "xaaybb", false}, {"[", "[", true},           {"", "", true},
  };
  for (const auto& [pattern, name, want] : cases) EXPECT_EQ(glob_match(pattern, name), want) << pattern << " ~ " << name;
}

TEST(ManifestRead, Failures) {
  struct Case {
    Files files;
    // Just the start is compared, because the rest is the TOML parser's own wording.
    std::string error_start;
  };
  // The first two cases differ in content but give the same error, as neither a source file nor a
  // lock file stands in for a manifest. From there on the root manifest is broken, and the error
  // opens with its path, "sub/Cargo.toml" included.
  const std::vector<Case> cases = {
      {{}, "no Cargo.toml anywhere in the snapshot"},
      {{{"src/lib.rs", ""}, {"Cargo.lock", ""}}, "no Cargo.toml anywhere in the snapshot"},
      {{{"Cargo.toml", "[package\nname = 1"}}, "Cargo.toml: "},
      {{{"sub/Cargo.toml", "x = = 1"}}, "sub/Cargo.toml: "},
      // Input toml++ 3.3 mishandles: a header whose key opens on a character
      // no key can start with, and keys or values running into characters
      // its Unicode tables do not cover.
      {{{"Cargo.toml", "[<"}}, "Cargo.toml: "},
      {{{"Cargo.toml", "[[[1]]]"}}, "Cargo.toml: "},
      {{{"Cargo.toml", "a\xE3\x81\x82 = 1"}}, "Cargo.toml: "},
      {{{"Cargo.toml", "[package]\nname = \"p\"\nversion = 1979-05-27\xE3\x80\x81"}}, "Cargo.toml: "},
  };
  for (const auto& c : cases) {
    const auto meta = read(snapshot(c.files));
    // An assertion that stops the test, since error() may not be called on a result that holds a
    // value.
    ASSERT_FALSE(meta.has_value());
    EXPECT_TRUE(meta.error().starts_with(c.error_start)) << meta.error();
    // A start ending in ": " is a path prefix; something must follow it, or the message would name
    // the file without a reason.
    if (c.error_start.ends_with(": ")) {
      EXPECT_GT(meta.error().size(), c.error_start.size());
    }
  }
}

// The first cases settle which manifest is the root. Depth decides first: "a/Cargo.toml" beats
// "b/c/Cargo.toml". At equal depth a workspace wins, so b is taken before a, and without one the
// byte order of the paths decides. A candidate that does not parse counts as having no workspace.
// When the root has none, its path dependencies are not followed: app is listed without lib.
TEST(ManifestRead, PackageLists) {
  struct Case {
    // Printed when a case fails, as the loop gives all cases the same source position.
    std::string what;
    Files files;
    std::vector<std::string> packages;
  };
  const std::string ws_star = "[workspace]\nmembers = [\"crates/*\"]\n";
  // Exclusions compare whole directory names: "crates/legacy" removes itself and
  // "crates/legacy/inner", though the latter is named as a member, but not "crates/legacy2". They
  // do not reach path dependencies of the workspace, so x is excluded and still listed. In the
  // breadth-first case members come first, then shared through a; the way back from shared to a
  // adds nothing, so cycles end. The member 3 is no text and is ignored, as are the broken
  // manifest and the nameless one.
  const std::vector<Case> cases = {
      {"root chosen shallowest", {{"a/Cargo.toml", pkg("a")}, {"b/c/Cargo.toml", pkg("c")}}, {"a@a/Cargo.toml"}},
      {"workspace wins at equal depth",
       {{"a/Cargo.toml", pkg("a")}, {"b/Cargo.toml", pkg("b", "[workspace]\n")}},
       {"b@b/Cargo.toml"}},
      {"byte order without workspaces", {{"b/Cargo.toml", pkg("b")}, {"a/Cargo.toml", pkg("a")}}, {"a@a/Cargo.toml"}},
      {"unparsable candidate is no workspace",
       {{"a/Cargo.toml", pkg("a")}, {"b/Cargo.toml", "[workspace"}},
       {"a@a/Cargo.toml"}},
      {"no workspace: path deps not followed",
       {{"Cargo.toml", pkg("app", "[dependencies]\nlib = { path = \"lib\" }\n")}, {"lib/Cargo.toml", pkg("lib")}},
       {"app@Cargo.toml"}},
      {"virtual workspace with star",
       {{"Cargo.toml", ws_star},
        {"crates/b/Cargo.toml", pkg("b")},
        {"crates/a/Cargo.toml", pkg("a")},
        {"crates/docs/readme.rs", ""},
        {"crates/a/nested/Cargo.toml", pkg("nested")}},
       {"a@crates/a/Cargo.toml", "b@crates/b/Cargo.toml"}},
      {"star with ending",
       {{"Cargo.toml", "[workspace]\nmembers = [\"crates/*-cli\"]\n"},
        {"crates/x-cli/Cargo.toml", pkg("x-cli")},
        {"crates/x-core/Cargo.toml", pkg("x-core")},
        {"crates/deep/y-cli/Cargo.toml", pkg("y-cli")}},
       {"x-cli@crates/x-cli/Cargo.toml"}},
      {"star in the middle",
       {{"Cargo.toml", "[workspace]\nmembers = [\"crates/*/x\", \"tools/**\"]\n"},
        {"crates/a/x/Cargo.toml", pkg("ax")},
        {"crates/b/y/Cargo.toml", pkg("by")},
        {"tools/t1/Cargo.toml", pkg("t1")},
        {"tools/deep/t2/Cargo.toml", pkg("t2")}},
       {"ax@crates/a/x/Cargo.toml", "t2@tools/deep/t2/Cargo.toml", "t1@tools/t1/Cargo.toml"}},
      {"bare star",
       {{"Cargo.toml", "[workspace]\nmembers = [\"*\"]\n"}, {"a/Cargo.toml", pkg("a")}, {"b/src/lib.rs", ""}},
       {"a@a/Cargo.toml"}},
      {"exclusions by directory prefix",
       {{"Cargo.toml", "[workspace]\nmembers = [\"crates/*\", \"crates/legacy/inner\"]\nexclude = [\"crates/legacy\"]\n"},
        {"crates/legacy/Cargo.toml", pkg("legacy")},
        {"crates/legacy/inner/Cargo.toml", pkg("inner")},
        {"crates/legacy2/Cargo.toml", pkg("legacy2")}},
       {"legacy2@crates/legacy2/Cargo.toml"}},
      {"duplicates listed once, path deps breadth first",
       {{"Cargo.toml", "[workspace]\nmembers = [\"crates/a\", \"crates/a\", \"crates/b\"]\n"},
        {"crates/a/Cargo.toml", pkg("a", "[dependencies]\nshared = { path = \"../shared\" }\nb = { path = \"../b\" }\n")},
        {"crates/b/Cargo.toml", pkg("b")},
        {"crates/shared/Cargo.toml", pkg("shared", "[dev-dependencies]\na = { path = \"../a\" }\n")}},
       {"a@crates/a/Cargo.toml", "b@crates/b/Cargo.toml", "shared@crates/shared/Cargo.toml"}},
      {"root package with workspace and members",
       {{"Cargo.toml", pkg("root", "[workspace]\nmembers = [\".\", \"./m\"]\n[build-dependencies]\ngen = { path = \"gen\" }\n")},
        {"m/Cargo.toml", pkg("m")},
        {"gen/Cargo.toml", pkg("gen")}},
       {"root@Cargo.toml", "m@m/Cargo.toml", "gen@gen/Cargo.toml"}},
      {"workspace dependencies ignore exclusions",
       {{"Cargo.toml", "[workspace]\nexclude = [\"x\"]\n[workspace.dependencies]\nx = { path = \"x\" }\ny = \"1\"\n"},
        {"x/Cargo.toml", pkg("x")}},
       {"x@x/Cargo.toml"}},
      {"broken or nameless members are skipped",
       {{"Cargo.toml", "[workspace]\nmembers = [\"a\", \"b\", \"c\", 3]\n"},
        {"a/Cargo.toml", "[package"},
        {"b/Cargo.toml", "[package]\nversion = \"1\"\n[dependencies]\nc = { path = \"../c\" }\n"},
        {"c/Cargo.toml", pkg("c")}},
       {"c@c/Cargo.toml"}},
      {"path dependency above the root",
       {{"sub/Cargo.toml", pkg("sub", "[workspace]\n[dependencies]\nup = { path = \"../../up\" }\n")},
        {"up/Cargo.toml", pkg("up")}},
       {"sub@sub/Cargo.toml", "up@up/Cargo.toml"}},
  };
  for (const auto& c : cases) {
    const auto meta = read(snapshot(c.files));
    ASSERT_TRUE(meta.has_value()) << c.what << ": " << meta.error();
    // Compares the lists in order, so a package listed twice or at another position fails the
    // case.
    EXPECT_EQ(packages_of(*meta), c.packages) << c.what;
  }
}

// Three members differ in how they state a version: a inherits the workspace's, b writes
// `workspace = false`, and c has none. Only a ends up with a version text.
TEST(ManifestRead, VersionsDependenciesAndLock) {
  const auto meta = read(snapshot({
      {"Cargo.toml",
       "[workspace]\nmembers = [\"a\", \"b\", \"c\"]\n[workspace.package]\nversion = \"2.0.0\"\n"},
      {"a/Cargo.toml",
       "[package]\nname = \"a\"\nversion.workspace = true\n"
       "[dependencies]\nzeta = \"1\"\nalpha = { package = \"real-alpha\", version = \"1\" }\n"
       "[dependencies.mid]\nversion = \"1\"\n"
       "[dev-dependencies]\nzeta = \"1\"\n[build-dependencies]\ncc = \"1\"\n"
       "[target.'cfg(unix)'.dependencies]\nlibc = \"1\"\n"},
      {"b/Cargo.toml", "[package]\nname = \"b\"\nversion = { workspace = false }\n"},
      {"c/Cargo.toml", "[package]\nname = \"c\"\n"},
      {"Cargo.lock",
       "version = 3\n[[package]]\nname = \"zeta\"\nversion = \"1.0.0\"\n[[package]]\nname = \"zeta\"\nversion = "
       "\"1.2.0\"\n[[package]]\nname = \"partial\"\n"},
  }));
  ASSERT_TRUE(meta.has_value()) << meta.error();
  const auto value = to_json(*meta);
  // A reference into value, which has to stay alive for the checks below. The indexes follow the
  // members list: 0 is a, 1 is b, 2 is c.
  const auto& p = value["packages"];
  EXPECT_EQ(p[0]["version"], "2.0.0");
  EXPECT_EQ(p[1]["version"], "");
  EXPECT_EQ(p[2]["version"], "");
  // Alpha appears under its table key and not as "real-alpha". The normal entries are sorted by
  // key although zeta is written first, zeta returns under its second kind, and libc from the
  // cfg(unix) table is not listed.
  EXPECT_EQ(p[0]["dependencies"].dump(),
            R"([{"kind":"normal","name":"alpha"},{"kind":"normal","name":"mid"},{"kind":"normal","name":"zeta"},)"
            R"({"kind":"dev","name":"zeta"},{"kind":"build","name":"cc"}])");
  // Of the two zeta entries the later one, 1.2.0, remains; partial has no version and leaves no
  // entry.
  EXPECT_EQ(value["lock"].dump(), R"({"zeta":"1.2.0"})");
  // Keys come out in byte order.
  EXPECT_EQ(p[2].dump(), R"({"dependencies":[],"manifest_path":"c/Cargo.toml","name":"c","targets":[],"version":""})");
}

// The lock file is looked up at the top of the snapshot even when the root manifest lies in a
// subdirectory: outer is read, and inner beside the manifest is not.
TEST(ManifestRead, SubdirectoryRootReadsTopLevelLock) {
  const auto meta = read(snapshot({
      {"sub/Cargo.toml", pkg("sub")},
      {"sub/Cargo.lock", "[[package]]\nname = \"inner\"\nversion = \"9\"\n"},
      {"Cargo.lock", "[[package]]\nname = \"outer\"\nversion = \"1\"\n"},
  }));
  ASSERT_TRUE(meta.has_value());
  const auto value = to_json(*meta);
  EXPECT_EQ(value["lock"].dump(), R"({"outer":"1"})");
  EXPECT_EQ(value["packages"][0]["manifest_path"], "sub/Cargo.toml");
}

// "kind:name:src_path" of every target of the first package.
std::vector<std::string> targets_of(const Files& files) {
  const auto meta = read(snapshot(files));
  // ASSERT macros return without a value and so cannot be used in a function that returns one. The
  // failure is recorded here, and the early return below keeps the missing metadata from being
  // read.
  EXPECT_TRUE(meta.has_value()) << (meta ? "" : meta.error());
  std::vector<std::string> out;
  if (!meta) return out;
  const auto value = to_json(*meta);
  // Takes the first package, so a case must yield at least one. Each target contributes its first
  // kind.
  for (const auto& t : value["packages"][0]["targets"])
    out.push_back(t["kind"][0].get<std::string>() + ":" + t["name"].get<std::string>() + ":" +
                  t["src_path"].get<std::string>());
  return out;
}

// Expected lists give the library first, then binaries, tests, benches, examples and the build
// script. Within tests and benches the explicit tables come before what is discovered: smoke
// precedes it, and b precedes speed.
TEST(ManifestTargets, DiscoveryAndExplicitTables) {
  struct Case {
    std::string what;
    Files files;
    // An empty list is a real expectation: a [lib] path that the snapshot lacks gives no target,
    // and src/lib.rs does not replace it.
    std::vector<std::string> targets;
  };
  // Discovery looks for files directly in a target directory and for main.rs one level down, so
  // "src/bin/a/b/main.rs" is too deep and "src/bin/x/other.rs" has the wrong name. A [[bin]]
  // without a name takes the package's and is found at "src/bin/p.rs", while src/main.rs is listed
  // once, as cli. The switch `autoexamples = "no"` is text, not a boolean, and leaves discovery
  // on. Setting `build = false` does not hide build.rs, but a path given there takes its place.
  const std::vector<Case> cases = {
      {"conventional layout",
       {{"Cargo.toml", pkg("my-app")}, {"src/lib.rs", ""}, {"src/main.rs", ""}, {"src/bin/tool/main.rs", ""},
        {"src/bin/fetch.rs", ""}, {"src/bin/main.rs", ""}, {"src/bin/a/b/main.rs", ""}, {"src/bin/x/other.rs", ""}},
       {"lib:my-app:src/lib.rs", "bin:my-app:src/main.rs", "bin:fetch:src/bin/fetch.rs", "bin:bin:src/bin/main.rs",
        "bin:tool:src/bin/tool/main.rs"}},
      {"lib path missing: no fallback",
       {{"Cargo.toml", pkg("p", "[lib]\nname = \"core\"\npath = \"src/core.rs\"\n")}, {"src/lib.rs", ""}},
       {}},
      {"lib with name and path",
       {{"Cargo.toml", pkg("p", "[lib]\nname = \"core\"\npath = \"src/core.rs\"\n")}, {"src/core.rs", ""}},
       {"lib:core:src/core.rs"}},
      {"explicit bin wins over discovery",
       {{"Cargo.toml", pkg("p", "[[bin]]\nname = \"cli\"\npath = \"src/main.rs\"\n[[bin]]\n")},
        {"src/main.rs", ""}, {"src/bin/p.rs", ""}},
       {"bin:cli:src/main.rs", "bin:p:src/bin/p.rs"}},
      {"autobins false keeps explicit bins",
       {{"Cargo.toml", pkg("p", "autobins = false\n[[bin]]\nname = \"x\"\n")},
        {"src/main.rs", ""}, {"src/bin/x.rs", ""}, {"src/bin/y.rs", ""}},
       {"bin:x:src/bin/x.rs"}},
      {"tests benches examples",
       {{"Cargo.toml", pkg("p", "[[test]]\nname = \"smoke\"\n[[bench]]\nname = \"b\"\npath = \"perf/b.rs\"\n")},
        {"tests/it.rs", ""}, {"tests/smoke.rs", ""}, {"tests/suite/main.rs", ""}, {"tests/suite/common.rs", ""},
        {"tests/a/b/main.rs", ""}, {"perf/b.rs", ""}, {"benches/speed.rs", ""}, {"examples/demo.rs", ""},
        {"examples/.rs", ""}},
       {"test:smoke:tests/smoke.rs", "test:it:tests/it.rs", "test:suite:tests/suite/main.rs", "bench:b:perf/b.rs",
        "bench:speed:benches/speed.rs", "example::examples/.rs", "example:demo:examples/demo.rs"}},
      {"discovery switches off",
       {{"Cargo.toml", pkg("p", "autotests = false\nautobenches = false\nautoexamples = \"no\"\n")},
        {"tests/it.rs", ""}, {"benches/b.rs", ""}, {"examples/e.rs", ""}},
       {"example:e:examples/e.rs"}},
      {"build script from package.build",
       {{"Cargo.toml", pkg("p", "build = \"tools/gen.rs\"\n")}, {"tools/gen.rs", ""}, {"build.rs", ""}},
       {"custom-build:build-script-build:tools/gen.rs"}},
      {"build false still finds build.rs",
       {{"Cargo.toml", pkg("p", "build = false\n")}, {"build.rs", ""}},
       {"custom-build:build-script-build:build.rs"}},
      {"member directory paths",
       {{"Cargo.toml", "[workspace]\nmembers = [\"crates/a/\"]\n"}, {"crates/a/Cargo.toml", pkg("a")},
        {"crates/a/src/lib.rs", ""}, {"crates/a/build.rs", ""}},
       {"lib:a:crates/a/src/lib.rs", "custom-build:build-script-build:crates/a/build.rs"}},
  };
  for (const auto& c : cases) EXPECT_EQ(targets_of(c.files), c.targets) << c.what;
}

// A main.rs is named after its directory, hence "tool", and "bin" for the one directly in src/bin.
// Repeated endings all go: "x.rs.rs" becomes "x", not "x.rs".
TEST(ManifestTargets, Stem) {
  EXPECT_EQ(stem("src/bin/fetch.rs"), "fetch");
  EXPECT_EQ(stem("src/bin/tool/main.rs"), "tool");
  EXPECT_EQ(stem("src/bin/main.rs"), "bin");
  EXPECT_EQ(stem("x.rs.rs"), "x");
}

}  // namespace
}  // namespace jeq_rust::manifest
