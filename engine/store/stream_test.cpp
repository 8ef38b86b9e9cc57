/*
 * Checks how a whole text is cut into lines and gathered into a Stream. The tests feed joined
 * lines to from_ndjson and look at the nodes, edges, schema and root that come out: blank and
 * unreadable lines vanish without stopping the reading, while order and repeats stay. The last two
 * tests produce their text with the Writer, so they also tie its output to the reader.
 */
#include <string>

#include <gtest/gtest.h>

#include "jeq_schema/writer.hpp"
#include "jeq_store/facts.hpp"

namespace {
using namespace jeq_schema;
using jeq_store::facts::Stream;

// None of these lines ends in a line feed, so each test decides on its own line endings and on
// what shares a line.
const std::string header = R"({"t":"header","schema":"0.1.0","extractor":"rust","root":"/r"})";
const std::string node_a = R"({"t":"node","id":"a","kind":"file"})";
const std::string node_b = R"({"t":"node","id":"b","kind":"symbol"})";
const std::string edge_ab = R"({"t":"edge","kind":"defines","from":"a","to":"b"})";

TEST(Stream, EmptyAndBlankTextsGiveTheEmptyStream) {
  // The lone "\r" has no line feed after it, so it is not stripped as a line ending; it is skipped
  // because a carriage return counts as blank.
  for (const char* text : {"", "\n", "  \t\n\r\n\n", " \r\n\t\r\n", "\r"}) {
    const auto s = Stream::from_ndjson(text);
    EXPECT_TRUE(s.nodes.empty() && s.edges.empty() && s.schema.empty() && s.root.empty()) << text;
  }
}

TEST(Stream, LineEndings) {
  const std::string lf = header + "\n" + node_a + "\n" + edge_ab + "\n";
  const std::string crlf = header + "\r\n" + node_a + "\r\n" + edge_ab + "\r\n";
  const std::string no_final = header + "\n" + node_a + "\n" + edge_ab;
  const std::string blank_between = "\n\n" + header + "\n   \n" + node_a + "\n\t\n" + edge_ab + "\n\n";
  // The plain line feed text is the yardstick: its result is checked by value first, and the other
  // layouts are then compared with it.
  const auto want = Stream::from_ndjson(lf);
  ASSERT_EQ(want.nodes.size(), 1u);
  ASSERT_EQ(want.edges.size(), 1u);
  EXPECT_EQ(want.schema, "0.1.0");
  EXPECT_EQ(want.root, "/r");
  for (const auto& text : {crlf, no_final, blank_between}) {
    const auto got = Stream::from_ndjson(text);
    EXPECT_EQ(got.nodes, want.nodes);
    EXPECT_EQ(got.edges, want.edges);
    EXPECT_EQ(got.root, want.root);
  }
  // A carriage return not before a line feed stays in its line; inside a
  // string it makes that line unreadable.
  const auto s = Stream::from_ndjson(R"({"t":"node","id":"a)" "\r" R"(b","kind":"file"})" "\n" + node_b);
  // Only the line with the raw carriage return is lost; the node on the next line is still read.
  EXPECT_EQ(s.nodes, std::vector<Node>{Node(Id("b"), NodeKind::Symbol)});
}

TEST(Stream, SkipsBadLinesAndKeepsOrderAndRepeats) {
  // Trailing spaces are allowed, so the first node counts. The form feed line, the two nodes
  // sharing a line and the garbage are dropped, which leaves a, b, a.
  const std::string text = node_a + "  \n" + "\f" + node_b + "\n" + node_a + node_b + "\n" + "garbage\n" + node_b +
                           "\n" + node_a + "\n" + edge_ab + "\n" + edge_ab;
  const auto s = Stream::from_ndjson(text);
  EXPECT_EQ(s.nodes, (std::vector<Node>{Node(Id("a"), NodeKind::File), Node(Id("b"), NodeKind::Symbol),
                                        Node(Id("a"), NodeKind::File)}));
  // Equal edges are not merged, and the last one counts although no line feed follows it.
  EXPECT_EQ(s.edges.size(), 2u);
}

TEST(Stream, LaterHeaderWinsAndKeepsEarlierRecords) {
  // The second header replaces schema and root, but the nodes read before it, even the one ahead
  // of the first header, remain.
  const auto s = Stream::from_ndjson(node_a + "\n" + header + "\n" + node_b + "\n" +
                                     R"({"t":"header","schema":"2","extractor":"x","root":"/second"})");
  EXPECT_EQ(s.nodes.size(), 2u);
  EXPECT_EQ(s.schema, "2");
  EXPECT_EQ(s.root, "/second");
}

// The extraction's own extractor name is shared rather than copied per piece;
// other names, and a switch between names within one edge, must survive both
// the writer's own line form and the forgiving reader.
TEST(Stream, EvidenceKeepsEachPiecesExtractor) {
  Evidence other = Evidence::at("src/a.rs", 3, 3);
  other.set_extractor("clippy");
  const Edge edge = Edge(EdgeKind::Calls, Id::symbol("a"), Id::symbol("b"))
                        .evidence(Evidence::at("src/a.rs", 1, 1))
                        .evidence(other)
                        .evidence(other)
                        .evidence(Evidence::at("src/a.rs", 5, 5));
  std::string written;
  Writer w(written);
  w.edge(edge);
  // Here "kind" stands before "t", so the quick reader declines at its first literal and the
  // general reader has to build the same edge.
  const std::string reordered =
      R"({"kind":"calls","t":"edge","from":"sym:a","to":"sym:b","ev":[)"
      R"({"extractor":"rust","file":"src/a.rs","line":[1,1]},{"extractor":"clippy","file":"src/a.rs","line":[3,3]},)"
      R"({"extractor":"clippy","file":"src/a.rs","line":[3,3]},{"extractor":"rust","file":"src/a.rs","line":[5,5]}]})";
  for (const std::string& text : {written, reordered}) {
    const auto s = Stream::from_ndjson(text);
    ASSERT_EQ(s.edges.size(), 1u) << text;
    EXPECT_EQ(s.edges[0], edge) << text;
    // Pieces 1 and 3 are where the name changes, from rust to clippy and back; a name carried over
    // from the piece before would show here.
    EXPECT_EQ(s.edges[0].ev[1].extractor().str(), "clippy") << text;
    EXPECT_EQ(s.edges[0].ev[3].extractor().str(), "rust") << text;
  }
}

TEST(Stream, ReadsBackEverythingTheWriterWrote) {
  std::string out;
  Writer w(out);
  w.fact(Fact::header("rust", "/tmp/demo"));
  const Node file = Node(Id::file("src/main.rs"), NodeKind::File).attr("lines", 42u).attr("path", "src/main.rs");
  const Node sym(Id::symbol("demo::main"), NodeKind::Symbol);
  const Edge contains(EdgeKind::Contains, Id::directory("src"), Id::file("src/main.rs"));
  const Edge spawns = Edge(EdgeKind::Spawns, Id::symbol("demo::main"), Id::process("git"))
                          .evidence(Evidence::spanning("src/main.rs", {7, 7}, {4, 26}))
                          .inferred("binding")
                          .attr("op", "std::process::Command::new");
  w.node(file);
  w.node(sym);
  w.edge(contains);
  w.edge(spawns);
  const auto s = Stream::from_ndjson(out);
  // The test never states a schema; Fact::header supplies it.
  EXPECT_EQ(s.schema, "0.1.0");
  EXPECT_EQ(s.root, "/tmp/demo");
  // Whole records are compared in the order they were written, so a lost attribute or a swapped
  // pair would fail.
  EXPECT_EQ(s.nodes, (std::vector<Node>{file, sym}));
  EXPECT_EQ(s.edges, (std::vector<Edge>{contains, spawns}));
}

}  // namespace
