#include "jeq_rust/reuse.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jeq_rust/run.hpp"
#include "jeq_schema/line.hpp"

namespace jeq_rust::extract {
namespace {

// The records as the lines of the text form.
class Lines final : public jeq_schema::RecordSink {
 public:
  void header(jeq_schema::Header header) override { add(jeq_schema::Fact(std::move(header))); }
  void node(jeq_schema::Node node) override { add(jeq_schema::Fact(std::move(node))); }
  std::size_t edge(jeq_schema::Edge edge) override {
    edges_.push_back(edge);
    add(jeq_schema::Fact(std::move(edge)));
    return edges_.size() - 1;
  }
  const jeq_schema::Edge& edge_at(std::size_t handle) const override { return edges_[handle]; }
  std::string text;

 private:
  void add(const jeq_schema::Fact& fact) {
    jeq_schema::append_line(text, fact);
    text += '\n';
  }
  std::vector<jeq_schema::Edge> edges_;
};

// Takes each batch's records whole, as the scan's stream does; they can be
// given back to the kept run after.
class Blocks final : public jeq_schema::RecordSink {
 public:
  void header(jeq_schema::Header header) override { header_ = std::move(header); }
  void node(jeq_schema::Node) override { ADD_FAILURE() << "a record one by one"; }
  std::size_t edge(jeq_schema::Edge) override {
    ADD_FAILURE() << "a record one by one";
    return 0;
  }
  const jeq_schema::Edge& edge_at(std::size_t) const override { return edges.at(0).at(0); }
  bool takes_blocks() const override { return true; }
  void block(std::vector<jeq_schema::Node> n, std::vector<jeq_schema::Edge> e) override {
    nodes.push_back(std::move(n));
    edges.push_back(std::move(e));
  }
  // The stream's text form: the header, the nodes, then the edges.
  std::string text() const {
    std::string out;
    const auto add = [&out](const jeq_schema::Fact& fact) {
      jeq_schema::append_line(out, fact);
      out += '\n';
    };
    add(jeq_schema::Fact(header_));
    for (const auto& block : nodes)
      for (const auto& n : block) add(jeq_schema::Fact(n));
    for (const auto& block : edges)
      for (const auto& e : block) add(jeq_schema::Fact(e));
    return out;
  }
  std::vector<std::vector<jeq_schema::Node>> nodes;
  std::vector<std::vector<jeq_schema::Edge>> edges;

 private:
  jeq_schema::Header header_;
};

// Runs on one worker and on three, so that the slots' order is tested too.
Parallel three() {
  Parallel p;
  p.workers = 3;
  p.run = [](std::size_t count, const Parallel::Task& task) {
    for (std::size_t i = count; i-- > 0;) task(i, i % 3);
  };
  return p;
}

const char* const manifest = "[package]\nname = \"app\"\nversion = \"0.1.0\"\n";
const char* const main_rs =
    "mod util;\nuse std::process::Command;\n"
    "fn main() {\n    let p = util::program();\n    Command::new(p).arg(NAME).spawn().unwrap();\n}\n";
const char* const util_rs = "pub fn program() -> &'static str {\n    \"git\"\n}\n";
const char* const names_rs = "pub const NAME: &str = \"status\";\n";
const char* const other_rs = "pub fn other() -> u32 {\n    7\n}\n";

struct Step {
  const char* what;
  std::vector<std::pair<std::string, const char*>> set;  // a null text removes the file
  Kept::Work work;
};

TEST(Reuse, EachRescanWritesWhatAFreshRunWritesAndRedoesOnlyWhatChanged) {
  const std::vector<Step> steps = {
      {"first run", {}, {4, 4, 0}},
      {"nothing changed", {}, {0, 0, 4}},
      {"a comment in one file", {{"src/other.rs", "// more\npub fn other() -> u32 {\n    7\n}\n"}}, {1, 1, 3}},
      // main.rs resolves program() through the pre-pass: it is visited, not parsed.
      {"a literal another file reads", {{"src/util.rs", "pub fn program() -> &'static str {\n    \"hg\"\n}\n"}},
       {1, 2, 2}},
      {"a constant another file reads", {{"src/names.rs", "pub const NAME: &str = \"log\";\n"}}, {1, 2, 2}},
      {"the version in the manifest", {{"Cargo.toml", "[package]\nname = \"app\"\nversion = \"0.2.0\"\n"}},
       {0, 0, 4}},
      {"the package's name", {{"Cargo.toml", "[package]\nname = \"tool\"\nversion = \"0.2.0\"\n"}}, {0, 4, 0}},
      {"a file added", {{"src/added.rs", "pub fn added() {}\n"}}, {1, 1, 4}},
      {"a file removed", {{"src/added.rs", nullptr}}, {0, 0, 4}},
            // A file that fails is neither visited nor reused: it has no records.
      {"a file that does not parse", {{"src/other.rs", "pub fn other( {\n"}}, {1, 0, 3}},
      {"a constant removed", {{"src/names.rs", nullptr}}, {0, 1, 1}},
  };
  for (const Parallel& parallel : {serial(), three()}) {
    jeq_vfs::Vfs files("repo");
    files.insert("Cargo.toml", manifest);
    files.insert("src/main.rs", main_rs);
    files.insert("src/util.rs", util_rs);
    files.insert("src/names.rs", names_rs);
    files.insert("src/other.rs", other_rs);
    Kept kept, lending;
    for (const Step& step : steps) {
      SCOPED_TRACE(step.what);
      for (const auto& [path, text] : step.set)
        if (text)
          files.insert(path, text);
        else
          files.files.erase(path);
      std::string fresh;
      const auto expected = run(files, fresh, parallel);
      Lines lines;
      const auto stats = run(files, lines, parallel, kept);
      ASSERT_TRUE(expected && stats);
      EXPECT_EQ(lines.text, fresh);
      // The same through a sink lent the records, which gives them back.
      Blocks fresh_blocks, blocks;
      ASSERT_TRUE(run(files, fresh_blocks, parallel));
      const auto lent = run(files, blocks, parallel, lending);
      ASSERT_TRUE(lent);
      EXPECT_EQ(blocks.text(), fresh_blocks.text());
      EXPECT_EQ(std::pair(lent->nodes, lent->edges), std::pair(expected->nodes, expected->edges));
      EXPECT_EQ(lending.last(), step.work);
      lending.give_back(blocks.nodes, blocks.edges, parallel);
      EXPECT_EQ(stats->failures, expected->failures);
      EXPECT_EQ(stats->left_out, expected->left_out);
      EXPECT_EQ(stats->damaged, expected->damaged);
      EXPECT_EQ(std::pair(stats->files, stats->nodes), std::pair(expected->files, expected->nodes));
      EXPECT_EQ(kept.last(), step.work) << kept.last().parsed << " " << kept.last().visited << " "
                                        << kept.last().reused;
      // Taken-over records keep the check they had, so the scan need not redo it.
      EXPECT_TRUE(kept.utf8());
    }
  }
}

TEST(Reuse, ARecordIsUtf8OnlyWhenEveryTextInItIs) {
  using jeq_schema::Edge, jeq_schema::EdgeKind, jeq_schema::Evidence, jeq_schema::Id, jeq_schema::Node,
      jeq_schema::NodeKind;
  const std::string bad = "caf\xC3";  // cut inside a sequence
  const auto edge = [] { return Edge(EdgeKind::Contains, Id("file:a.rs"), Id("symbol:a::é")); };
  EXPECT_TRUE(utf8(Node(Id("symbol:a::é"), NodeKind::Symbol).attr("doc", std::string("ünï"))));
  EXPECT_TRUE(utf8(edge().evidence(Evidence::at("src/é.rs", 1, 2))));
  EXPECT_FALSE(utf8(Node(Id(bad), NodeKind::Symbol)));
  EXPECT_FALSE(utf8(Node(Id("symbol:a"), NodeKind::Symbol).attr("doc", bad)));
  EXPECT_FALSE(utf8(Edge(EdgeKind::Contains, Id("file:a.rs"), Id(bad))));
  EXPECT_FALSE(utf8(edge().attr("via", bad)));
  EXPECT_FALSE(utf8(edge().evidence(Evidence::at(jeq_schema::SharedText(bad), 1, 1))));
  Evidence by = Evidence::at("src/a.rs", 1, 1);
  by.set_extractor(bad);
  EXPECT_FALSE(utf8(edge().evidence(by)));
}

// Whether a file is test code can hang on another file's declaration.
TEST(Reuse, AFileOfATestModuleIsMarkedAsAFreshRunMarksIt) {
  jeq_vfs::Vfs files("repo");
  files.insert("Cargo.toml", manifest);
  files.insert("src/lib.rs", "#[cfg(test)]\nmod checks;\n");
  files.insert("src/checks.rs", "fn t() {}\n");
  Kept kept;
  struct Step {
    const char* lib;
    bool test;  // checks.rs is test code
    Kept::Work work;
  };
  const Step steps[] = {{"#[cfg(test)]\nmod checks;\n", true, {2, 2, 0}},
                        {"mod checks;\n", false, {1, 2, 0}},
                        {"#[cfg(test)]\nmod checks;\n", true, {1, 2, 0}}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.lib);
    files.insert("src/lib.rs", step.lib);
    std::string fresh;
    ASSERT_TRUE(run(files, fresh, serial()));
    Lines lines;
    ASSERT_TRUE(run(files, lines, serial(), kept));
    EXPECT_EQ(lines.text, fresh);
    EXPECT_EQ(fresh.find(R"("path":"src/checks.rs","role":"test")") != std::string::npos, step.test);
    EXPECT_EQ(kept.last(), step.work);
  }
}

// A sink that keeps what it was lent, or changes it, leaves those files to
// be visited again: their records are made anew, never taken half.
TEST(Reuse, RecordsNotGivenBackAreMadeAgain) {
  jeq_vfs::Vfs files("repo");
  files.insert("Cargo.toml", manifest);
  files.insert("src/main.rs", main_rs);
  files.insert("src/util.rs", util_rs);
  Blocks expected;
  ASSERT_TRUE(run(files, expected, serial()));
  struct Step {
    const char* what;
    void (*handle)(Blocks&);  // what happens to the blocks before they are given back
    Kept::Work next;          // what the run after does
  };
  const Step steps[] = {
      {"given back whole", [](Blocks&) {}, {0, 0, 2}},
      {"kept by the sink", [](Blocks& b) { b.nodes.clear(); b.edges.clear(); }, {0, 2, 0}},
      {"one block cut", [](Blocks& b) { b.edges.back().pop_back(); }, {0, 1, 1}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    Kept kept;
    Blocks first;
    ASSERT_TRUE(run(files, first, serial(), kept));
    step.handle(first);
    kept.give_back(first.nodes, first.edges, serial());
    Blocks again;
    ASSERT_TRUE(run(files, again, serial(), kept));
    EXPECT_EQ(again.text(), expected.text());
    EXPECT_EQ(kept.last(), step.next);
  }
}

// A record a file took over as a repeat of the package's comes back when the
// package no longer writes it, though the file itself is not visited again.
TEST(Reuse, ARecordAnotherSlotNoLongerWritesIsKeptAgain) {
  jeq_vfs::Vfs files("repo");
  files.insert("src/lib.rs", "use serde::Serialize;\npub fn f<T: Serialize>(_t: T) {}\n");
  const std::string with = std::string(manifest) + "[dependencies]\nserde = \"1\"\n";
  Kept kept;
  for (const std::string& toml : {with, std::string(manifest), with, std::string(manifest)}) {
    SCOPED_TRACE(toml);
    files.insert("Cargo.toml", toml);
    Blocks fresh, blocks;
    ASSERT_TRUE(run(files, fresh, three()));
    ASSERT_TRUE(run(files, blocks, three(), kept));
    EXPECT_EQ(blocks.text(), fresh.text());
    kept.give_back(blocks.nodes, blocks.edges, three());
  }
  EXPECT_EQ(kept.last(), (Kept::Work{0, 0, 1}));
}

// A file whose records repeat an earlier file's is lent only some of them:
// lent again when the earlier file changes, it holds what a fresh run keeps,
// and its block's stamp changes exactly when the records it lends do.
TEST(Reuse, ARepeatAnEarlierFileDropsOrTakesBackIsLentAsAFreshRunKeepsIt) {
  const char* const shared = "use std::fmt::Debug;\npub fn f<T: Debug>(_t: T) {}\n";
  struct Step {
    const char* what;
    const char* a_rs;
    bool restamped;  // b.rs's block
  };
  const Step steps[] = {
      {"nothing changed", shared, false},
      {"the earlier copies dropped", "pub fn f() {}\n", true},
      {"nothing changed again", "pub fn f() {}\n", false},
      {"the earlier copies back", shared, true},
      {"a comment beside them", "// note\nuse std::fmt::Debug;\npub fn f<T: Debug>(_t: T) {}\n", false},
  };
  for (const Parallel& parallel : {serial(), three()}) {
    jeq_vfs::Vfs files("repo");
    files.insert("Cargo.toml", manifest);
    files.insert("src/lib.rs", "mod a;\nmod b;\n");
    files.insert("src/a.rs", shared);
    files.insert("src/b.rs", "use std::fmt::Debug;\npub fn g<T: Debug>(_t: T) {}\n");
    Kept kept;
    // The stamp of the block that holds b.rs's file node.
    const auto b_stamp = [&kept](const Blocks& blocks) {
      for (std::size_t b = 0; b < blocks.nodes.size(); ++b)
        for (const auto& node : blocks.nodes[b])
          if (node.id.text() == "file:src/b.rs") return kept.stamps().at(b);
      ADD_FAILURE() << "no block holds b.rs";
      return std::uint64_t(0);
    };
    Blocks first;
    ASSERT_TRUE(run(files, first, parallel, kept));
    std::uint64_t stamp = b_stamp(first);
    kept.give_back(first.nodes, first.edges, parallel);
    for (const Step& step : steps) {
      SCOPED_TRACE(step.what);
      files.insert("src/a.rs", step.a_rs);
      Blocks fresh, blocks;
      ASSERT_TRUE(run(files, fresh, parallel));
      ASSERT_TRUE(run(files, blocks, parallel, kept));
      EXPECT_EQ(blocks.text(), fresh.text());
      const std::uint64_t now = b_stamp(blocks);
      EXPECT_EQ(now != stamp, step.restamped);
      stamp = now;
      kept.give_back(blocks.nodes, blocks.edges, parallel);
    }
  }
}

// What the manifests say is read again unless every manifest is a text taken
// over and no path came or went: a file added can be a target of its own.
TEST(Reuse, TheManifestsAreReadAgainWhenOneOrThePathsChanged) {
  struct Row {
    const char* what;
    std::vector<std::pair<std::string, const char*>> set;  // not taken over; a null text removes the file
  };
  const std::vector<Row> rows = {
      {"nothing changed", {}},
      {"the package renamed", {{"Cargo.toml", "[package]\nname = \"tool\"\nversion = \"0.1.0\"\n"}}},
      // As many paths as before: only which they are tells.
      {"a binary's root in place of a loose file", {{"src/loose.rs", nullptr}, {"src/main.rs", "fn main() {}\n"}}},
      {"a lock file added", {{"Cargo.lock", "[[package]]\nname = \"tool\"\nversion = \"0.1.1\"\n"}}},
      {"the binary's root removed", {{"src/main.rs", nullptr}}},
  };
  jeq_vfs::Vfs files("repo");
  files.insert("Cargo.toml", manifest);
  files.insert("src/lib.rs", other_rs);
  files.insert("src/loose.rs", other_rs);
  Kept kept;
  Lines first;
  ASSERT_TRUE(run(files, first, serial(), kept));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    for (auto& [path, file] : files.files) file.taken_over = true;
    for (const auto& [path, text] : row.set)
      if (text)
        files.insert(path, text).taken_over = false;
      else
        files.files.erase(path);
    std::string fresh;
    ASSERT_TRUE(run(files, fresh, serial()));
    Lines again;
    ASSERT_TRUE(run(files, again, serial(), kept));
    EXPECT_EQ(again.text, fresh);
  }
}

TEST(Reuse, AFailedRunKeepsWhatWasKept) {
  jeq_vfs::Vfs files("repo");
  files.insert("Cargo.toml", manifest);
  files.insert("src/main.rs", main_rs);
  Kept kept;
  Lines first;
  ASSERT_TRUE(run(files, first, serial(), kept));
  files.insert("Cargo.toml", "[package\n");
  Lines broken;
  EXPECT_FALSE(run(files, broken, serial(), kept));
  files.insert("Cargo.toml", manifest);
  Lines again;
  ASSERT_TRUE(run(files, again, serial(), kept));
  EXPECT_EQ(again.text, first.text);
  EXPECT_EQ(kept.last(), (Kept::Work{0, 0, 1}));
}

TEST(Reuse, AKeyOtherThanTheTextDecidesWhatIsParsedAgain) {
  // A key that sees only the length: an edit of the same length is taken as
  // no change, which shows the key is what is compared.
  Kept kept([](std::string_view text) { return std::to_string(text.size()); });
  jeq_vfs::Vfs files("repo");
  files.insert("Cargo.toml", manifest);
  files.insert("src/other.rs", other_rs);
  Lines lines;
  ASSERT_TRUE(run(files, lines, serial(), kept));
  files.insert("src/other.rs", "pub fn other() -> u32 {\n    8\n}\n");
  ASSERT_TRUE(run(files, lines, serial(), kept));
  EXPECT_EQ(kept.last(), (Kept::Work{0, 0, 1}));
  files.insert("src/other.rs", "pub fn other() -> u32 {\n    10\n}\n");
  ASSERT_TRUE(run(files, lines, serial(), kept));
  EXPECT_EQ(kept.last(), (Kept::Work{1, 1, 0}));
}

TEST(Reuse, OnlyATextTakenOverWhereTheLastRunReadItKeepsItsKey) {
  int keyed = 0;
  Kept kept([&keyed](std::string_view text) {
    ++keyed;
    return std::string(text);
  });
  jeq_vfs::Vfs files("repo");
  files.insert("Cargo.toml", manifest);
  files.insert("src/main.rs", main_rs);
  files.insert("src/util.rs", util_rs);
  Lines first;
  ASSERT_TRUE(run(files, first, serial(), kept));
  EXPECT_EQ(keyed, 2);
  struct Row {
    const char* what;
    std::vector<std::pair<std::string, const char*>> set;  // inserted as taken over
    int keyed;
  };
  const std::vector<Row> rows = {
      {"nothing taken over", {}, 2},
      {"both taken over", {{"src/main.rs", main_rs}, {"src/util.rs", util_rs}}, 0},
      {"one taken over", {{"src/util.rs", util_rs}}, 1},
      {"taken over where the last run read nothing", {{"src/names.rs", names_rs}}, 3},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    for (auto& [path, file] : files.files) file.taken_over = false;
    for (const auto& [path, text] : row.set) files.insert(path, text).taken_over = true;
    keyed = 0;
    Lines again;
    ASSERT_TRUE(run(files, again, serial(), kept));
    EXPECT_EQ(keyed, row.keyed);
    Lines fresh;
    ASSERT_TRUE(run(files, fresh, serial()));
    EXPECT_EQ(again.text, fresh.text);
  }
}

}  // namespace
}  // namespace jeq_rust::extract
