/*
 * Checks how a stream of graph facts, nodes joined by typed edges, becomes one JSON document of
 * packages, files, types, functions, effects and totals. Most tests fill a Facts value through
 * chained calls, let build() render the stream with dataset() and parse the text back, then
 * compare parts of the result as values or as compact text. The tests of climb() and parts()
 * instead pass hand-made lookup tables straight to those functions. Records are appended in call
 * order, and some expectations depend on that order, so moving a chained call can change what a
 * test proves.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jeq_schema/line.hpp"
#include "jeq_score/json_text.hpp"
#include "jeq_view/dataset.hpp"

namespace jeq_view {
namespace {

using jeq_schema::EdgeKind;
using jeq_schema::NodeKind;
using json = nlohmann::json;

// A failed parse is recorded with the offending text but does not stop the test: the caller gets a
// null value, and a later at() on it throws.
json read(const std::string& text) {
  auto value = jeq_score::json_text::read(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value.value_or(json());
}

// Leaves the other fields at their defaults, which is why the first test sees an empty branch and
// null for remote, commits_url, fetch and ms.
DatasetMeta repo_only(std::string repo) {
  DatasetMeta meta;
  meta.repo = std::move(repo);
  return meta;
}

// A fact stream written by hand, record by record.
struct Facts {
  jeq_store::facts::Stream stream;

  // Appends without looking for an earlier node of the same id, so a test can put duplicates in
  // the stream on purpose. Returning the object itself is what lets calls be chained.
  Facts& node(const std::string& id, NodeKind kind, const json& attrs = json::object()) {
    jeq_schema::Node n(jeq_schema::Id(id), kind);
    for (const auto& [name, value] : attrs.items()) n.attrs.emplace(name, value);
    stream.nodes.push_back(std::move(n));
    return *this;
  }
  // Neither end is checked against the nodes, so an edge may point at an id that has no record,
  // and several tests rely on that. Evidence is attached only when a file is given; the single
  // line number then serves as both start and end of the range.
  Facts& edge(EdgeKind kind, const std::string& from, const std::string& to, const json& attrs = json::object(),
              const std::string& evidence_file = "", std::uint32_t line = 0) {
    jeq_schema::Edge e(kind, jeq_schema::Id(from), jeq_schema::Id(to));
    for (const auto& [name, value] : attrs.items()) e.attrs.emplace(name, value);
    if (!evidence_file.empty()) e.ev.push_back(jeq_schema::Evidence::at(evidence_file, line, line));
    stream.edges.push_back(std::move(e));
    return *this;
  }
  Facts& contains(const std::string& from, const std::string& to) { return edge(EdgeKind::Contains, from, to); }
  // Gives the symbol a fixed size of 3 lines, which shows up as "lines":3 in the expected function
  // entries.
  Facts& function(const std::string& id, const std::string& name, const std::string& kind = "fn") {
    return node(id, NodeKind::Symbol, {{"name", name}, {"lang:kind", kind}, {"lines", 3}});
  }
  // The id is the text behind "type:", so edges must spell the text exactly. An empty base leaves
  // the attribute out altogether, and the document then names the type by its text: "Tuple" stays
  // "Tuple", while "a::Config" with base "Config" shows as "Config".
  Facts& type(const std::string& text, const std::string& base = "") {
    json attrs = {{"text", text}};
    if (!base.empty()) attrs["base"] = base;
    return node("type:" + text, NodeKind::Type, attrs);
  }

  // Parsing into nlohmann's default object sorts the keys, so results from here cannot show the
  // order in which dataset() wrote them. A test of key order has to compare the raw text instead.
  json build(const json& report = json::object()) const {
    return read(dataset(stream, report, json::array(), repo_only("org/repo")));
  }
};

std::string compact(const json& value) {
  std::string out;
  jeq_schema::append_json_value(out, value);
  return out;
}

std::vector<std::string> names_of(const json& list) {
  std::vector<std::string> out;
  for (const auto& entry : list) out.push_back(entry.at("name").get<std::string>());
  return out;
}

// Compares the raw string, because key order would be lost in a parse. An empty stream still
// yields every section, with empty lists and zero totals.
TEST(Dataset, EmptyStreamIsTheWholeDocumentWithKeysInByteOrder) {
  const json score = {{"scores", {{"b", 1}, {"a", 2}}}, {"config", json::object()}};
  EXPECT_EQ(dataset({}, score, json::array(), repo_only("org/repo")),
            R"({"analysis":{"fetch":null,"jeq":"0.1.22","ms":null},"branch":"","commits_url":null,"effects":[],)"
            R"("files":[],"functions":[],"history":[],"packages":[],"remote":null,"repo":"org/repo",)"
            R"("score":{"config":{},"scores":{"a":2,"b":1}},)"
            R"("totals":{"edges":0,"functions":0,"lines":0,"nodes":0,"notable":0,"types":0},"types":[]})");
  // Values that are set replace the nulls and the empty branch seen above, and the history array
  // is passed through unchanged.
  const json meta = read(dataset({}, json::object(), json::array({1}),
                                 DatasetMeta{.ms = 5, .fetch = 7, .repo = "r", .branch = "main", .remote = "u", .commits_url = "c"}));
  EXPECT_EQ(compact(meta.at("analysis")), R"({"fetch":7,"jeq":"0.1.22","ms":5})");
  EXPECT_EQ(meta.at("branch"), "main");
  EXPECT_EQ(meta.at("remote"), "u");
  EXPECT_EQ(meta.at("commits_url"), "c");
  EXPECT_EQ(meta.at("history"), json::array({1}));
}

// Two packages; the app's file holds a function with effects, one of them
// without evidence, and a spawn whose target node is missing.
Facts workspace() {
  // The containment chain is pkg:app, dir:app/src, the file, sym:app::main, then inner. Nodes for
  // proc:sh, cap:fs, cap:unsafe and sym:loose are left out on purpose. Adding a record here shifts
  // the totals of 10 nodes and 13 edges expected below.
  Facts f;
  f.node("pkg:app", NodeKind::Package, {{"name", "app"}})
      .node("bin:app", NodeKind::Binary, {{"name", "app-cli"}})
      .contains("pkg:app", "bin:app")
      .node("pkg:util", NodeKind::Package, {{"name", "util"}})
      .node("ext:serde", NodeKind::External)
      .edge(EdgeKind::DependsOn, "pkg:app", "pkg:util")
      .edge(EdgeKind::DependsOn, "pkg:app", "ext:serde")
      .edge(EdgeKind::DependsOn, "pkg:app", "ext:serde")
      .node("dir:app/src", NodeKind::Directory)
      .contains("pkg:app", "dir:app/src")
      .node("file:app/src/main.rs", NodeKind::File, {{"path", "app/src/main.rs"}, {"lines", 40}})
      .contains("dir:app/src", "file:app/src/main.rs")
      .node("file:orphan.rs", NodeKind::File, {{"lines", 5}})
      .function("sym:app::main", "main")
      .contains("file:app/src/main.rs", "sym:app::main")
      .node("sym:app::main::inner", NodeKind::Symbol, {{"name", "inner"}, {"lang:kind", "struct"}})
      .contains("sym:app::main", "sym:app::main::inner")
      .node("env:HOME", NodeKind::EnvVar)
      .edge(EdgeKind::ReadsEnv, "sym:app::main", "env:HOME", {{"env_var", "HOME"}}, "app/src/main.rs", 7)
      .edge(EdgeKind::Spawns, "sym:app::main", "proc:sh", {{"via", "literal"}, {"source_fn", "main"}},
            "app/src/main.rs", 9)
      .edge(EdgeKind::EffectFs, "sym:app::main", "cap:fs")
      .edge(EdgeKind::Crosses, "sym:app::main", "cap:fs", json::object(), "app/src/main.rs", 9)
      .edge(EdgeKind::UnsafeAt, "sym:loose", "cap:unsafe", {{"form", "unsafe block"}}, "x.rs", 2);
  return f;
}

TEST(Dataset, PackagesFilesAndEffects) {
  const json d = workspace().build();
  // The doubled edge to ext:serde is kept twice in deps and counted twice in ext. The eff counts
  // include effect_fs although it has no evidence, while the crosses edge adds nothing.
  EXPECT_EQ(compact(d.at("packages")),
            R"([{"bins":["app-cli"],"deps":["util","serde","serde"],"eff":{"effect_fs":1,"reads_env":1,"spawns":1},)"
            R"("ext":2,"files":1,"id":"pkg:app","lines":40,"name":"app"},)"
            R"({"bins":[],"deps":[],"eff":{},"ext":0,"files":0,"id":"pkg:util","lines":0,"name":"util"}])");
  // n is 2 because the struct nested inside main counts as well as main itself. The orphan has no
  // path attribute, so its id stands in for the path, and with no container its pkg is null.
  EXPECT_EQ(compact(d.at("files")),
            R"([{"eff":{"effect_fs":1,"reads_env":1,"spawns":1},"id":"file:app/src/main.rs","lines":40,"n":2,)"
            R"("path":"app/src/main.rs","pkg":"pkg:app"},)"
            R"({"eff":{},"id":"file:orphan.rs","lines":5,"n":0,"path":"file:orphan.rs","pkg":null}])");
  // The effect_fs edge is missing here because it carries no evidence, and the crosses edge is
  // missing although it has some. For sym:loose, which has no node, the full id serves as the name
  // and the package is null.
  EXPECT_EQ(compact(d.at("effects")),
            R"([{"env":"HOME","file":"app/src/main.rs","k":"reads_env","line":7,"pkg":"app","sym":"main","to":"HOME"},)"
            R"({"file":"app/src/main.rs","k":"spawns","line":9,"pkg":"app","src":"main","sym":"main","to":"sh","via":"literal"},)"
            R"({"file":"x.rs","form":"unsafe block","k":"unsafe_at","line":2,"pkg":null,"sym":"sym:loose","to":"unsafe"}])");
  // With no parameters and no return type, main is listed for its effects. They appear once per
  // kind, including the one without evidence.
  const json& main = d.at("functions").at(0);
  EXPECT_EQ(compact(main), R"({"eff":["effect_fs","reads_env","spawns"],"file":"app/src/main.rs","id":"sym:app::main",)"
                           R"("k":"fn","lines":3,"name":"main","p":[],"pkg":"app","r":null})");
  // The 45 lines are 40 plus 5, so the file outside any package counts too. The nested struct is a
  // symbol but not a function, which leaves functions at 1.
  EXPECT_EQ(compact(d.at("totals")), R"({"edges":13,"functions":1,"lines":45,"nodes":10,"notable":1,"types":0})");
}

// Without effects, a function is listed here for having three parameters, or for two parameters
// and a returned Result with String at position 1. String at position 0 does not count, nor does
// &str at position 1.
TEST(Dataset, NotableFunctions) {
  struct Case {
    std::string what;
    int params;
    std::vector<std::pair<std::uint64_t, std::string>> result_args;  // of a returned Result, when not empty
    bool notable;
  };
  const std::vector<Case> cases = {
      {"plain", 0, {}, false},
      {"two params, Result<u32, String>", 2, {{0, "u32"}, {1, "String"}}, true},
      {"Result<String, Error>", 2, {{0, "String"}, {1, "Error"}}, false},
      {"Result with one argument String", 0, {{0, "String"}}, false},
      {"Result<(), &str>", 0, {{0, "()"}, {1, "&str"}}, false},
      {"three params", 3, {}, true},
      {"three params, Result<String, Error>", 3, {{0, "String"}, {1, "Error"}}, true},
  };
  for (const auto& c : cases) {
    Facts f;
    // The plain function g should stay out of the list in each case, so a size of 1 can only come
    // from f. The struct makes sure that other symbols are not counted as functions.
    f.function("sym:f", "f", "method").function("sym:g", "g", "fn").node("sym:s", NodeKind::Symbol, {{"lang:kind", "struct"}});
    for (int i = 0; i < c.params; ++i)
      f.edge(EdgeKind::Param, "sym:f", "type:u8", {{"name", "p" + std::to_string(i)}, {"position", i}});
    if (!c.result_args.empty()) {
      // The text "Result<..>" is only a label; the base attribute says it is a Result, and the
      // type_arg edges carry its arguments.
      f.type("Result<..>", "Result");
      for (const auto& [position, arg] : c.result_args) {
        f.type(arg, arg == "&str" ? "str" : "");
        f.edge(EdgeKind::TypeArg, "type:Result<..>", "type:" + arg, {{"position", position}});
      }
      f.edge(EdgeKind::Returns, "sym:f", "type:Result<..>");
    }
    const json d = f.build();
    EXPECT_EQ(d.at("functions").size(), c.notable ? 1u : 0u) << c.what;
    // Both the method and the fn count, whether or not f is notable; only the list and the notable
    // total depend on that.
    EXPECT_EQ(d.at("totals").at("functions"), 2) << c.what;
    EXPECT_EQ(d.at("totals").at("notable"), c.notable ? 1 : 0) << c.what;
  }
}

TEST(Dataset, ParamsSortAndDefault) {
  Facts f;
  // Four parameters are enough to get f listed, so its p and r can be read. The edges are
  // deliberately out of order, and type:bool has no node, so its text has to come from the id.
  f.function("sym:f", "f")
      .type("u8")
      .edge(EdgeKind::Param, "sym:f", "type:u8", {{"name", "b"}, {"position", 1}})
      .edge(EdgeKind::Param, "sym:f", "type:u8", {{"name", "z"}})
      .edge(EdgeKind::Param, "sym:f", "type:bool", {{"name", "a"}, {"position", 1}})
      .edge(EdgeKind::Param, "sym:f", "type:u8", {{"position", 2}})
      .edge(EdgeKind::Returns, "sym:f", "type:u8")
      .edge(EdgeKind::Returns, "sym:f", "type:bool");
  const json fn = f.build().at("functions").at(0);
  // Sorted by position, then by name. z has no position and counts as 0, a and b tie at 1 and go
  // by name, and the unnamed one at 2 is shown as "_". Each entry holds name, type text and parts,
  // and each part is name, owner and depth.
  EXPECT_EQ(compact(fn.at("p")), R"([["z","u8",[["u8",null,0]]],["a","bool",[["bool",null,0]]],)"
                                 R"(["b","u8",[["u8",null,0]]],["_","u8",[["u8",null,0]]]])");
  // Only one of the two returns edges makes it into r.
  EXPECT_EQ(compact(fn.at("r")), R"(["bool",[["bool",null,0]]])");
}

// Sets up four ownership cases: Config is defined in both a and b, Own in a alone, Free by a
// symbol outside any package, and Anon in a package without a name.
TEST(Dataset, PartsWalkToDepthThreeOnceEachWithOwners) {
  Facts f;
  f.node("pkg:a", NodeKind::Package, {{"name", "a"}})
      .node("pkg:b", NodeKind::Package, {{"name", "b"}})
      .node("pkg:nameless", NodeKind::Package)
      .node("sym:a::Config", NodeKind::Symbol, {{"lang:kind", "struct"}})
      .node("sym:b::Config", NodeKind::Symbol, {{"lang:kind", "struct"}})
      .node("sym:a::Own", NodeKind::Symbol, {{"lang:kind", "struct"}})
      .node("sym:x::Free", NodeKind::Symbol, {{"lang:kind", "struct"}})
      .node("sym:nameless::Anon", NodeKind::Symbol, {{"lang:kind", "enum"}})
      .contains("pkg:a", "sym:a::Config")
      .contains("pkg:b", "sym:b::Config")
      .contains("pkg:a", "sym:a::Own")
      .contains("pkg:nameless", "sym:nameless::Anon")
      .type("a::Config", "Config")
      .type("b::Config", "Config")
      .type("Own")
      .type("Free")
      .type("Anon")
      .edge(EdgeKind::Defines, "sym:a::Config", "type:a::Config")
      .edge(EdgeKind::Defines, "sym:b::Config", "type:b::Config")
      .edge(EdgeKind::Defines, "sym:a::Own", "type:Own")
      .edge(EdgeKind::Defines, "sym:x::Free", "type:Free")
      .edge(EdgeKind::Defines, "sym:nameless::Anon", "type:Anon");
  // Vec<Vec<Vec<Vec<u8>>>>, then HashMap<Own, (Own, Config, Free, Anon)>.
  const std::vector<std::string> nest = {"V4", "V3", "V2", "V1", "u8"};
  // Links each type to the next as its argument at position 0. Only the last, u8, has no base, so
  // the four Vec levels are distinct ids that share one name.
  for (std::size_t i = 0; i < nest.size(); ++i) {
    f.type(nest[i], i + 1 < nest.size() ? "Vec" : "");
    if (i + 1 < nest.size()) f.edge(EdgeKind::TypeArg, "type:" + nest[i], "type:" + nest[i + 1], {{"position", 0}});
  }
  f.type("Map", "HashMap").type("Tuple", "");
  // Position 1 is added before position 0, so the expected order, Own before Tuple, shows that
  // arguments are sorted by position and not taken as they come.
  f.edge(EdgeKind::TypeArg, "type:Map", "type:Tuple", {{"position", 1}})
      .edge(EdgeKind::TypeArg, "type:Map", "type:Own", {{"position", 0}})
      .edge(EdgeKind::TypeArg, "type:Tuple", "type:Own", {{"position", 0}})
      .edge(EdgeKind::TypeArg, "type:Tuple", "type:b::Config", {{"position", 1}})
      .edge(EdgeKind::TypeArg, "type:Tuple", "type:Free", {{"position", 2}})
      .edge(EdgeKind::TypeArg, "type:Tuple", "type:Anon", {{"position", 3}});

  const json d = f.build();
  const auto& types = d.at("types");
  // The order follows the bytes of the ids, not the order of definition: capitals sort before
  // small letters, so type:Anon precedes type:a::Config. The shown name is the base, hence Config
  // twice.
  EXPECT_EQ(names_of(types), (std::vector<std::string>{"Anon", "Free", "Own", "Config", "Config"}));

  NodeIndex nodes;
  // The index holds pointers into f.stream.nodes. Adding a node to f while it is in use could move
  // the vector's storage and leave them dangling, which is why the later part of the test extends
  // a copy.
  for (const auto& n : f.stream.nodes) nodes[n.id.text()] = &n;
  TypeArguments arguments;
  for (const auto& e : f.stream.edges)
    if (e.kind == EdgeKind::TypeArg)
      arguments[e.from.text()].emplace_back(e.attrs.at("position").get<std::uint64_t>(), e.to.text());
  // "~" marks a name with more than one owner. Free has an entry without an owner and Anon has no
  // entry, and both must come out as null.
  const OwnerTable owners = {{"Config", "~"}, {"Own", "a"}, {"Free", std::nullopt}};
  const auto walk = [&](const std::string& id) { return parts(id, arguments, nodes, owners); };
  // The root is depth 0, so V1 is reached at depth 3 and u8 at depth 4 is cut off. Vec repeats
  // because only repeated ids are skipped, not repeated names.
  EXPECT_EQ(walk("type:V4"), R"([["Vec",null,0],["Vec",null,1],["Vec",null,2],["Vec",null,3]])");
  // Own is met at depth 1 and again inside Tuple, but is listed only the first time.
  EXPECT_EQ(walk("type:Map"),
            R"([["HashMap",null,0],["Own","a",1],["Tuple",null,1],["Config","~",2],["Free",null,2],["Anon",null,2]])");

  // The builder's own owner table, seen through a function's parameters.
  Facts g = f;
  // Three parameters make the function notable, so it is listed without needing an effect.
  g.function("sym:a::f", "f")
      .edge(EdgeKind::Param, "sym:a::f", "type:Map", {{"name", "m"}, {"position", 0}})
      .edge(EdgeKind::Param, "sym:a::f", "type:V4", {{"name", "v"}, {"position", 1}})
      .edge(EdgeKind::Param, "sym:a::f", "type:a::Config", {{"name", "c"}, {"position", 2}});
  const json p = g.build().at("functions").at(0).at("p");
  EXPECT_EQ(compact(p.at(0).at(2)),
            R"([["HashMap",null,0],["Own","a",1],["Tuple",null,1],["Config","~",2],["Free",null,2],["Anon",null,2]])");
  EXPECT_EQ(p.at(1).at(2).size(), 4u);
  // The entry keeps the full text a::Config, while its part uses the base name, which is ambiguous
  // even though this type belongs to a.
  EXPECT_EQ(compact(p.at(2)), R"(["c","a::Config",[["Config","~",0]]])");
}

TEST(Dataset, ClimbTestsTheNodeAndAtMost63Ancestors) {
  // n0 is contained by n1, ... by n{k}; the package sits at a chosen height.
  const auto chain = [](int height) {
    // The height is the number of steps from the first id to pkg:top; at height 0 the walk starts
    // on the package itself.
    std::vector<std::string> ids;
    for (int i = 0; i < height; ++i) ids.push_back("n" + std::to_string(i));
    ids.push_back("pkg:top");
    return ids;
  };
  // At height 63 the package is the 63rd ancestor and is still found; at 64 it is one step too
  // far.
  for (const auto& [height, found] : std::vector<std::pair<int, bool>>{{0, true}, {1, true}, {63, true}, {64, false}}) {
    const auto ids = chain(height);
    ParentIndex parents;
    for (std::size_t i = 0; i + 1 < ids.size(); ++i) parents[ids[i]] = ids[i + 1];
    // A second match further up checks that the climb stops at the nearest one.
    parents["pkg:top"] = "pkg:higher";
    const auto got = climb(ids.front(), parents, "pkg:");
    EXPECT_EQ(got.has_value(), found) << height;
    if (found) {
      EXPECT_EQ(*got, "pkg:top");
    }
  }
  // A loop in the containment must end in no result and not in an endless walk.
  ParentIndex cycle = {{"a", "b"}, {"b", "a"}};
  EXPECT_EQ(climb("a", cycle, "pkg:"), std::nullopt);
  EXPECT_EQ(climb("pkg:x", {}, "pkg:"), "pkg:x");
  EXPECT_EQ(climb("file:x", {}, "pkg:"), std::nullopt);
  EXPECT_EQ(climb("lonely", cycle, "pkg:"), std::nullopt);
}

// dir:src has two containers, and pkg:a wins over pkg:b, so the file and its effect count once.
// Neither dir:src nor sym:x has a node, which shows that the climb needs only the contains edges.
TEST(Dataset, SharedDirectoryGoesToTheSmallerContainer) {
  Facts f;
  f.node("pkg:b", NodeKind::Package, {{"name", "b"}})
      .node("pkg:a", NodeKind::Package, {{"name", "a"}})
      .contains("pkg:b", "dir:src")
      .contains("pkg:a", "dir:src")
      .contains("dir:src", "file:src/x.rs")
      .contains("file:src/x.rs", "sym:x")
      .node("file:src/x.rs", NodeKind::File, {{"path", "src/x.rs"}, {"lines", 2}})
      .edge(EdgeKind::EffectNet, "sym:x", "cap:net");
  const json d = f.build();
  // Packages keep stream order, so index 0 is pkg:b, which gets nothing.
  EXPECT_EQ(d.at("packages").at(0).at("files"), 0);
  EXPECT_EQ(d.at("packages").at(1).at("files"), 1);
  EXPECT_EQ(compact(d.at("packages").at(1).at("eff")), R"({"effect_net":1})");
  EXPECT_EQ(d.at("files").at(0).at("pkg"), "pkg:a");

  // Without contains edges only ids that carry the prefix themselves are found.
  Facts flat;
  // The effect's symbol has no parent, so it is credited to neither the file nor the package.
  flat.node("file:y.rs", NodeKind::File).node("pkg:p", NodeKind::Package).edge(EdgeKind::EffectExec, "sym:y", "cap:exec");
  const json e = flat.build();
  EXPECT_EQ(e.at("files").at(0).at("pkg"), nullptr);
  EXPECT_EQ(compact(e.at("packages").at(0).at("eff")), "{}");
  EXPECT_EQ(compact(e.at("files").at(0).at("eff")), "{}");
}

// The lists and sums go over the node records, so both copies of an id appear, while a lookup by
// id gets the later copy.
TEST(Dataset, LaterNodeOfAnIdWinsLookupsWhilePassesSeeBoth) {
  Facts f;
  f.node("pkg:p", NodeKind::Package, {{"name", "old"}})
      .node("file:a.rs", NodeKind::File, {{"path", "a.rs"}, {"lines", 10}})
      .node("file:a.rs", NodeKind::File, {{"path", "a2.rs"}, {"lines", 1}})
      .node("pkg:p", NodeKind::Package, {{"name", "new"}})
      .contains("pkg:p", "file:a.rs")
      .function("sym:f", "f")
      .contains("file:a.rs", "sym:f")
      .edge(EdgeKind::EffectFs, "sym:f", "cap:fs", json::object(), "a.rs", 1);
  const json d = f.build();
  EXPECT_EQ(names_of(d.at("packages")), (std::vector<std::string>{"old", "new"}));
  EXPECT_EQ(d.at("packages").at(0).at("files"), 2);
  // Both records of file:a.rs climb to pkg:p, giving 10 plus 1.
  EXPECT_EQ(d.at("packages").at(0).at("lines"), 11);
  EXPECT_EQ(d.at("files").size(), 2u);
  // The function reaches its file by id, so the path comes from the second record.
  EXPECT_EQ(d.at("functions").at(0).at("file"), "a2.rs");
  EXPECT_EQ(d.at("functions").at(0).at("pkg"), "new");
  EXPECT_EQ(d.at("effects").at(0).at("pkg"), "new");
  EXPECT_EQ(d.at("totals").at("nodes"), 5);
}

TEST(Dataset, TypesAndTheirFields) {
  Facts f;
  // One has a single definer, Two has two, and Ghost has a definer without a node. u8 has a node
  // but no definer, so it is not listed as a type.
  f.node("pkg:p", NodeKind::Package, {{"name", "p"}})
      .node("file:p.rs", NodeKind::File, {{"path", "p.rs"}})
      .contains("pkg:p", "file:p.rs")
      .node("sym:one", NodeKind::Symbol, {{"lang:kind", "struct"}, {"lines", 4}})
      .node("sym:two::b", NodeKind::Symbol, {{"lang:kind", "enum"}})
      .node("sym:two::a", NodeKind::Symbol, {{"lines", 9}})
      .contains("file:p.rs", "sym:two::a")
      .type("One")
      .type("Two")
      .type("u8")
      .edge(EdgeKind::Defines, "sym:one", "type:One")
      .edge(EdgeKind::Defines, "sym:two::b", "type:Two")
      .edge(EdgeKind::Defines, "sym:two::a", "type:Two")
      .edge(EdgeKind::Defines, "sym:ghost", "type:Ghost")
      .edge(EdgeKind::HasField, "type:One", "type:u8", {{"name", "z"}})
      .edge(EdgeKind::HasField, "type:One", "type:String", {{"name", "a"}})
      .edge(EdgeKind::HasField, "type:Two", "type:u8", {{"name", "z"}})
      .edge(EdgeKind::HasField, "type:Two", "type:u8")
      .edge(EdgeKind::HasField, "type:Two", "type:String", {{"name", "a"}})
      .edge(EdgeKind::HasField, "type:Two", "type:u8", {{"name", "z"}})
      .edge(EdgeKind::Param, "sym:f", "type:One")
      .edge(EdgeKind::Returns, "sym:f", "type:One")
      .edge(EdgeKind::TypeArg, "type:Vec<One>", "type:One");
  const json d = f.build();
  // With one definer the fields keep edge order, z before a; with two they are sorted by name and
  // the repeated z is dropped. Two takes its file and 9 lines from sym:two::a, whose missing
  // lang:kind gives "type". One's 3 uses are its param, returns and type_arg edges; the defines
  // edge is not counted.
  EXPECT_EQ(compact(d.at("types")),
            R"([{"fields":[["z","u8"],["a","String"]],"file":null,"id":"type:One","k":"struct","lines":4,"name":"One",)"
            R"("pkg":null,"uses":3},)"
            R"({"fields":[["","u8"],["a","String"],["z","u8"]],"file":"p.rs","id":"type:Two","k":"type","lines":9,)"
            R"("name":"Two","pkg":"p","uses":0}])");
  EXPECT_EQ(d.at("totals").at("types"), 2);

  // A definer missing from the stream still names the owner of its type's base.
  Facts g = f;
  // The effect on h is needed because one parameter alone would not get it listed.
  g.type("Ghost")
      .contains("pkg:p", "sym:ghost")
      .function("sym:h", "h")
      .edge(EdgeKind::EffectFs, "sym:h", "cap:fs")
      .edge(EdgeKind::Param, "sym:h", "type:Ghost", {{"name", "g"}});
  const json e = g.build();
  // Ghost now has a type node but its definer still has none, so it stays out of the list.
  EXPECT_EQ(e.at("types").size(), 2u);
  EXPECT_EQ(compact(e.at("functions").at(0).at("p")), R"([["g","Ghost",[["Ghost","p",0]]]])");
}

}  // namespace
}  // namespace jeq_view
