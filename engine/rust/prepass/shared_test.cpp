/*
 * Pins down the summary's JSON text, its error wording, the merge rules and the carrying of
 * environment reads, and then joins them in one run from sources to emitted facts. That last test
 * splits a small workspace between three readers, passes each summary through JSON, merges and
 * resolves them, hands the total back to each reader and compares the output with that of a single
 * run. Texts and messages are mostly compared exactly, so a change in member order, sorting or
 * wording shows up here.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <utility>
#include <vector>

#include "jeq_schema/line.hpp"
#include "jeq_store/facts.hpp"
#include "jeq_vfs/vfs.hpp"
#include "rust/extract/prepare.hpp"
#include "jeq_rust/run.hpp"
#include "rust/prepass/package_facts.hpp"
#include "jeq_rust/shared.hpp"
#include "tests/support/deep_json.hpp"

namespace jeq_rust::prepass {
namespace {

using Names = std::vector<std::string>;

// For texts that are expected to read. A failure is recorded without ending the test, which then
// goes on with an empty summary in place of a missing value.
Shared read(const std::string& text) {
  auto shared = Shared::from_json(text);
  EXPECT_TRUE(shared.has_value()) << text << ": " << (shared ? "" : shared.error());
  return shared ? std::move(*shared) : Shared{};
}

// Empty members are written out as well, including the two that from_json lets a text leave out.
TEST(SharedJson, EmptySummary) {
  EXPECT_EQ(Shared{}.to_json(),
            R"({"constants":{},"literal_fns":{},"calls":{},"reads_env":{},"truncated":[],"defined":[]})");
}

// Covers the three orders at once: map keys sorted, list items as given with the repeated "run"
// kept, and sets sorted by byte, which puts "B" before "a". The quote is escaped while the
// accented letter goes out unescaped.
TEST(SharedJson, WritesMapsByNameListsInOrderAndSetsSorted) {
  Shared s;
  s.constants = {{"b", "x\"y"}, {"a", "é"}};
  s.literal_fns = {{"host", "localhost"}};
  s.calls = {{"main", {"run", "init", "run"}}};
  s.reads_env = {{"init", {"PATH", "HOME"}}};
  s.truncated = {"z", "B", "a"};
  s.defined = {"main", "init", "run"};
  const std::string text = s.to_json();
  EXPECT_EQ(text,
            R"({"constants":{"a":"é","b":"x\"y"},"literal_fns":{"host":"localhost"},"calls":{"main":["run","init","run"]},)"
            R"("reads_env":{"init":["PATH","HOME"]},"truncated":["B","a","z"],"defined":["init","main","run"]})");
  // Writing what was read must give the same text again, so nothing is lost or reordered on the
  // way.
  const Shared back = read(text);
  EXPECT_EQ(back.to_json(), text);
}

TEST(SharedJson, Reading) {
  struct Case {
    std::string text;
    std::string error;  // empty: reads
  };
  // The four required members, 57 bytes long. With braces that makes 59, so in the case with "} x"
  // the space is byte 60 and the x byte 61, the column its message names.
  const std::string four = R"("constants":{},"literal_fns":{},"calls":{},"reads_env":{})";
  // The cases that read include a "calls" nested inside an unknown member, an unknown member given
  // twice, and the required members in reverse order. "{}" lacks all four, and the message names
  // the first in writing order.
  const std::vector<Case> cases = {
      {"{" + four + "}", ""},
      {" \n{" + four + R"(,"truncated":[],"defined":[]}  )" "\n\t", ""},
      {"{" + four + R"(,"extra":{"calls":1},"more":[1,2])" "}", ""},
      {"{" + four + R"(,"extra":1,"extra":2})", ""},
      {R"({"reads_env":{},"calls":{},"literal_fns":{},"constants":{}})", ""},
      {R"({"literal_fns":{},"calls":{},"reads_env":{}})", "missing field `constants`"},
      {R"({"constants":{},"literal_fns":{},"reads_env":{}})", "missing field `calls`"},
      {R"({"constants":{},"literal_fns":{},"calls":{}})", "missing field `reads_env`"},
      {"{}", "missing field `constants`"},
      {"{" + four + R"(,"calls":{}})", "duplicate field `calls`"},
      {"{" + four + R"(,"defined":[],"defined":[]})", "duplicate field `defined`"},
      {"{" + four + "} x", "trailing characters at line 1 column 61"},
      {"{" + four + "}\n{}", "trailing characters at line 2 column 1"},
      {"[]", "invalid type: sequence, expected struct Shared"},
      {"{" + four + R"(,"defined":"main"})", "invalid type: string, expected a sequence"},
      {R"({"constants":{"a":1},"literal_fns":{},"calls":{},"reads_env":{}})", "invalid type: number, expected a string"},
      {R"({"constants":{},"literal_fns":{},"calls":[],"reads_env":{}})", "invalid type: sequence, expected a map"},
  };
  for (const auto& c : cases) {
    const auto got = Shared::from_json(c.text);
    // gtest evaluates the streamed message only when the check fails, so error() is not called on
    // a result that holds a value.
    if (c.error.empty())
      EXPECT_TRUE(got.has_value()) << c.text << ": " << got.error();
    else
      EXPECT_EQ(got ? std::string("read") : got.error(), c.error) << c.text;
  }
  // Syntax errors are refused too, whatever their wording.
  for (const std::string bad : {"", "{", R"({"constants":)", "{\"constants\":{\"a\":\"\xff\"}}"})
    EXPECT_FALSE(Shared::from_json(bad).has_value()) << bad;
}

// Another worker's summary is outside text: nesting of any depth is refused
// by type without a walk down it.
TEST(SharedJson, HostileNestingIsATypeError) {
  // The outermost array passes as the list of f. Its first item is again an array where a string
  // is expected, so reading ends there, at the second level, with the same message for each depth.
  for (std::size_t depth : jeq_test::kHostileDepths) {
    const std::string text = R"({"constants":{},"literal_fns":{},"calls":{"f":)" + jeq_test::nested_json(depth) +
                             R"(},"reads_env":{}})";
    const auto got = Shared::from_json(text);
    ASSERT_FALSE(got) << depth;
    EXPECT_EQ(got.error(), "invalid type: sequence, expected a string");
  }
}

// The same repeat is treated in two ways: "g","g" stays in a list of calls, while "b","a","b" in
// truncated becomes a and b.
TEST(SharedJson, AbsentSetsReadEmptyAndSetsLoseRepeats) {
  const Shared s = read(R"({"constants":{"A":"a"},"literal_fns":{},"calls":{"f":["g","g"]},"reads_env":{}})");
  EXPECT_TRUE(s.truncated.empty());
  EXPECT_TRUE(s.defined.empty());
  EXPECT_EQ(s.calls.at("f"), (Names{"g", "g"}));
  const Shared t =
      read(R"({"constants":{},"literal_fns":{},"calls":{},"reads_env":{},"truncated":["b","a","b"],"defined":[]})");
  EXPECT_EQ(t.truncated, (std::set<std::string>{"a", "b"}));
}

// Reading keeps repeats but merging does not, even into an empty summary: g,h,g,h comes out as
// g,h. A single summary that went through merge can therefore differ from the text it was read
// from.
TEST(SharedMerge, IntoTheEmptySummaryCopiesWithoutRepeats) {
  const std::string text =
      R"({"constants":{"A":"a"},"literal_fns":{"f":"x"},"calls":{"main":["g","h","g","h"]},)"
      R"("reads_env":{"g":["HOME","HOME","PATH"]},"truncated":["g"],"defined":["g","main"]})";
  Shared merged;
  merged.merge(read(text));
  EXPECT_EQ(merged.to_json(),
            R"({"constants":{"A":"a"},"literal_fns":{"f":"x"},"calls":{"main":["g","h"]},)"
            R"("reads_env":{"g":["HOME","PATH"]},"truncated":["g"],"defined":["g","main"]})");
}

// For f, [first, second] merged with [second, third] keeps the earlier order and adds only third.
// A name in just one summary, such as ONLY_FIRST or g, passes through unchanged.
TEST(SharedMerge, LaterReadersWinLiteralsAndExtendLists) {
  Shared first;
  first.constants = {{"URL", "a"}, {"ONLY_FIRST", "1"}};
  first.literal_fns = {{"host", "one"}};
  first.calls = {{"f", {"first", "second"}}};
  first.reads_env = {{"f", {"HOME"}}};
  first.defined = {"f"};
  Shared second;
  second.constants = {{"URL", "b"}};
  second.literal_fns = {{"host", "two"}};
  second.calls = {{"f", {"second", "third"}}, {"g", {"f"}}};
  second.reads_env = {{"f", {"PATH", "HOME"}}};
  second.truncated = {"f"};
  second.defined = {"g"};

  Shared merged;
  merged.merge(std::move(first));
  merged.merge(std::move(second));
  EXPECT_EQ(merged.constants.at("URL"), "b");
  EXPECT_EQ(merged.constants.at("ONLY_FIRST"), "1");
  EXPECT_EQ(merged.literal_fns.at("host"), "two");
  EXPECT_EQ(merged.calls.at("f"), (Names{"first", "second", "third"}));
  EXPECT_EQ(merged.calls.at("g"), (Names{"f"}));
  EXPECT_EQ(merged.reads_env.at("f"), (Names{"HOME", "PATH"}));
  EXPECT_EQ(merged.truncated, (std::set<std::string>{"f"}));
  EXPECT_EQ(merged.defined, (std::set<std::string, std::less<>>{"f", "g"}));
}

// In the first iteration mid takes HOME from leaf, and wide is offered nine names from a and b, in
// the order it calls them. It takes eight, so B4 is refused and wide is marked as truncated. In
// the second, top takes HOME from mid, which did not have it when the first began.
TEST(SharedResolve, CarriesReadsUpTheCallsAndCutsLongLists) {
  Shared s = read(
      R"({"constants":{"C":"c"},"literal_fns":{},"reads_env":{"a":["A1","A2","A3","A4","A5"],"b":["B1","B2","B3","B4"]},)"
      R"("calls":{"top":["mid"],"mid":["leaf"],"wide":["a","b"]},"defined":["leaf"]})");
  s.reads_env["leaf"] = {"HOME"};
  s.resolve();
  EXPECT_EQ(s.reads_env.at("mid"), (Names{"HOME"}));
  EXPECT_EQ(s.reads_env.at("top"), (Names{"HOME"}));
  EXPECT_EQ(s.reads_env.at("wide"), (Names{"A1", "A2", "A3", "A4", "A5", "B1", "B2", "B3"}));
  EXPECT_EQ(s.truncated, (std::set<std::string>{"wide"}));
  EXPECT_EQ(s.constants.at("C"), "c");
  // Resolving leaves defined alone, and the functions missing from it still gained names: the
  // propagation follows calls only.
  EXPECT_EQ(s.defined, (std::set<std::string, std::less<>>{"leaf"}));
}

// The facts are copied first because into_shared empties the object it is called on, and the
// original is needed for the comparison and for adopt.
TEST(SharedPackageFacts, IntoSharedAndAdoptKeepTheAliasMapsHome) {
  PackageFacts facts;
  facts.aliases["src/a.rs"] = {{"Env", "std::env"}};
  facts.constants = {{"A", "a"}};
  facts.calls = {{"f", {"g"}}};
  facts.defined = {"f"};
  PackageFacts copy = facts;
  const Shared shared = std::move(copy).into_shared();
  EXPECT_EQ(shared.constants, facts.constants);
  EXPECT_EQ(shared.calls, facts.calls);
  EXPECT_EQ(shared.defined, (std::set<std::string, std::less<>>(facts.defined.begin(), facts.defined.end())));

  Shared merged;
  merged.constants = {{"B", "b"}};
  merged.reads_env = {{"f", {"HOME"}}};
  merged.truncated = {"f"};
  // The adopted summary has no calls and no defined names, so both end up empty: adopt replaces
  // even with nothing. The constant A is gone for the same reason, while the alias map of src/a.rs
  // is still found.
  facts.adopt(std::move(merged));
  EXPECT_EQ(facts.constants, (std::unordered_map<std::string, std::string>{{"B", "b"}}));
  EXPECT_TRUE(facts.calls.empty());
  EXPECT_TRUE(facts.defined.empty());
  EXPECT_EQ(facts.reads_env.at("f"), (Names{"HOME"}));
  EXPECT_EQ(facts.truncated, (std::set<std::string>{"f"}));
  EXPECT_EQ(facts.aliases_for("src/a.rs").at("Env"), "std::env");
}

// A workspace split between readers by contiguous slices of its sources, in
// the order the extraction walks them: each reader sees every manifest but
// only its own sources.
const std::vector<std::pair<std::string, std::string>> workspace = {
    {"Cargo.toml", "[workspace]\nmembers = [\"app\", \"util\"]\n"},
    {"app/Cargo.toml", "[package]\nname = \"app\"\nversion = \"0.1.0\"\n\n[dependencies]\nutil = { path = \"../util\" }\nserde = \"1\"\n"},
    {"app/src/cli.rs",
     "use std::process::Command;\npub fn start() { let home = util::home(); Command::new(\"sh\").arg(home).spawn(); }\n"},
    {"app/src/main.rs", "mod cli;\nfn main() { cli::start(); }\n"},
    {"util/Cargo.toml", "[package]\nname = \"util\"\nversion = \"0.2.0\"\n"},
    {"util/src/lib.rs", "pub const NAME: &str = \"util\";\npub fn home() -> String { std::env::var(\"HOME\").unwrap() }\n"
                        "pub fn editor() -> String { std::env::var(\"EDITOR\").unwrap() }\n"},
};

// Sorting the lines makes two streams comparable by content when their facts were written in
// different orders.
std::vector<std::string> sorted_lines(const jeq_store::facts::Stream& s) {
  std::vector<std::string> out;
  for (const auto& n : s.nodes) out.push_back(jeq_schema::to_line(n));
  for (const auto& e : s.edges) out.push_back(jeq_schema::to_line(e));
  std::ranges::sort(out);
  return out;
}

// Builds one reader's view of the workspace. Only sources advance the counter, so manifests do not
// shift the range: slice(1, 2) holds both package manifests, the root one and app/src/main.rs, the
// second source.
jeq_vfs::Vfs slice(std::size_t first, std::size_t last) {
  jeq_vfs::Vfs v("repo");
  std::size_t source = 0;
  for (const auto& [path, text] : workspace) {
    const bool manifest = path.ends_with("Cargo.toml");
    if (manifest || (source >= first && source < last)) v.insert(path, text);
    if (!manifest) ++source;
  }
  return v;
}

// The single run over all three sources gives the expected facts; each reader then gets one
// source.
TEST(SharedReaders, SlicesMergedAndDedupedGiveTheFactsOfOneRun) {
  const jeq_vfs::Vfs whole = slice(0, 3);
  std::string single;
  ASSERT_TRUE(extract::run(whole, single).has_value());

  const std::vector<jeq_vfs::Vfs> readers = {slice(0, 1), slice(1, 2), slice(2, 3)};
  std::vector<extract::Prepared> prepared;
  Shared merged;
  for (const auto& reader : readers) {
    auto p = extract::prepare(reader);
    ASSERT_TRUE(p.has_value());
    Shared own = p->gathered().into_shared();
    EXPECT_TRUE(own.truncated.empty());
    // Goes through text on purpose, so that the run also depends on to_json and from_json
    // agreeing.
    merged.merge(*Shared::from_json(own.to_json()));
    prepared.push_back(std::move(*p));
  }
  // Resolved once, after the last merge. Before that, the calls of start and the reads of home lie
  // in different summaries, and start would gain nothing.
  merged.resolve();
  // start in one slice calls home in another: only the merge sees both.
  EXPECT_EQ(merged.reads_env.at("start"), (Names{"HOME"}));

  const std::string sent = merged.to_json();
  std::string joined;
  for (std::size_t i = 0; i < readers.size(); ++i) {
    // Gathering again brings this reader's own aliases; adopt keeps those and replaces the rest
    // with the merged summary.
    PackageFacts facts = prepared[i].gathered();
    facts.adopt(*Shared::from_json(sent));
    const auto stats = prepared[i].emit(readers[i], facts, joined);
    // One source for each slice, but two packages, since each reader sees every manifest.
    EXPECT_EQ(stats.files, 1u);
    EXPECT_EQ(stats.packages, 2u);
    // Emitting again writes the same: the prepared files are still there.
    std::string again;
    prepared[i].emit(readers[i], facts, again);
    // emit appends to its output, so the text just written is the tail of joined, and the second
    // output must equal that tail.
    EXPECT_EQ(again, joined.substr(joined.size() - again.size()));
  }

  // Every reader writes all package-level facts before its own files, so the
  // joined stream holds the same facts in another order.
  auto got = jeq_store::facts::Stream::from_ndjson(joined);
  // The three readers each write the package-level facts, so the joined stream repeats them until
  // this call.
  got.dedupe();
  EXPECT_EQ(sorted_lines(got), sorted_lines(jeq_store::facts::Stream::from_ndjson(single)));
  // The sorted comparison says nothing about order, so this checks separately that the first node
  // is the same as in the single run.
  EXPECT_EQ(jeq_schema::to_line(got.nodes.at(0)), jeq_schema::to_line(jeq_store::facts::Stream::from_ndjson(single).nodes.at(0)));
}

}  // namespace
}  // namespace jeq_rust::prepass
