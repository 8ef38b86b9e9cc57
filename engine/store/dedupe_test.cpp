/*
 * Checks that a fact stream drops repeated nodes and edges in place, and that the split of its
 * records into blocks makes no difference. Streams come from record text or from a sink handed
 * whole blocks; after dedupe the tests look at the surviving records and their order. Nodes are
 * matched by id alone and edges by all their parts, so the data mixes exact repeats with near
 * repeats.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jeq_schema/line.hpp"
#include "jeq_store/facts.hpp"

namespace {
using jeq_store::facts::Stream;

// Writes nodes first and then edges, so how the two were interleaved in the input does not show;
// an expected list has to follow the same layout.
std::vector<std::string> lines_of(const Stream& s) {
  std::vector<std::string> out;
  for (const auto& n : s.nodes) out.push_back(jeq_schema::to_line(n));
  for (const auto& e : s.edges) out.push_back(jeq_schema::to_line(e));
  return out;
}

// Two readers' streams joined: each wrote the header, the package and its
// dependency in full, and each its own files under one shared directory.
const std::string joined = R"({"t":"header","schema":"0.1.0","extractor":"rust","root":"r0"}
{"t":"node","id":"pkg:a","kind":"package","attrs":{"name":"a","version":"1"}}
{"t":"node","id":"ext:serde","kind":"external","attrs":{"name":"serde"}}
{"t":"edge","kind":"depends_on","from":"pkg:a","to":"ext:serde","ev":[{"file":"Cargo.toml","line":[3,3],"extractor":"rust"}],"attrs":{"kind":"normal"}}
{"t":"node","id":"dir:","kind":"directory","attrs":{"path":""}}
{"t":"edge","kind":"contains","from":"pkg:a","to":"dir:"}
{"t":"node","id":"dir:src","kind":"directory","attrs":{"path":"src"}}
{"t":"edge","kind":"contains","from":"pkg:a","to":"dir:src"}
{"t":"node","id":"file:src/a.rs","kind":"file","attrs":{"path":"src/a.rs"}}
{"t":"edge","kind":"contains","from":"dir:src","to":"file:src/a.rs"}
{"t":"header","schema":"0.1.0","extractor":"rust","root":"r1"}
{"t":"node","id":"pkg:a","kind":"package","attrs":{"name":"a","version":"2"}}
{"t":"node","id":"ext:serde","kind":"external","attrs":{"name":"serde"}}
{"t":"edge","kind":"depends_on","from":"pkg:a","to":"ext:serde","ev":[{"file":"Cargo.toml","line":[3,3],"extractor":"rust"}],"attrs":{"kind":"normal"}}
{"t":"node","id":"dir:","kind":"directory","attrs":{"path":""}}
{"t":"edge","kind":"contains","from":"pkg:a","to":"dir:"}
{"t":"node","id":"dir:src","kind":"directory","attrs":{"path":"src"}}
{"t":"edge","kind":"contains","from":"pkg:a","to":"dir:src"}
{"t":"node","id":"file:src/b.rs","kind":"file","attrs":{"path":"src/b.rs"}}
{"t":"edge","kind":"contains","from":"dir:src","to":"file:src/b.rs"}
{"t":"edge","kind":"depends_on","from":"pkg:a","to":"ext:serde","ev":[{"file":"Cargo.toml","line":[4,4],"extractor":"rust"}],"attrs":{"kind":"normal"}}
{"t":"edge","kind":"calls","from":"pkg:a","to":"pkg:b","attrs":{"n":"1"}}
{"t":"edge","kind":"calls","from":"pkg:a","to":"pkg:b","attrs":{"n":"2"}}
)";

TEST(StreamDedupe, JoinedReaderStreamsKeepTheFirstCopyOfEachFact) {
  // The text holds ten nodes and eleven edges. Two package records share an id but differ in
  // version, and the first one stays because a node's other fields are not compared.
  auto s = Stream::from_ndjson(joined);
  s.dedupe();
  const std::vector<std::string> want = {
      R"({"t":"node","id":"pkg:a","kind":"package","attrs":{"name":"a","version":"1"}})",
      R"({"t":"node","id":"ext:serde","kind":"external","attrs":{"name":"serde"}})",
      R"({"t":"node","id":"dir:","kind":"directory","attrs":{"path":""}})",
      R"({"t":"node","id":"dir:src","kind":"directory","attrs":{"path":"src"}})",
      R"({"t":"node","id":"file:src/a.rs","kind":"file","attrs":{"path":"src/a.rs"}})",
      R"({"t":"node","id":"file:src/b.rs","kind":"file","attrs":{"path":"src/b.rs"}})",
      jeq_schema::to_line(Stream::from_ndjson(
                              R"({"t":"edge","kind":"depends_on","from":"pkg:a","to":"ext:serde","ev":[{"file":"Cargo.toml","line":[3,3],"extractor":"rust"}],"attrs":{"kind":"normal"}})")
                              .edges.at(0)),
      R"({"t":"edge","kind":"contains","from":"pkg:a","to":"dir:"})",
      R"({"t":"edge","kind":"contains","from":"pkg:a","to":"dir:src"})",
      R"({"t":"edge","kind":"contains","from":"dir:src","to":"file:src/a.rs"})",
      R"({"t":"edge","kind":"contains","from":"dir:src","to":"file:src/b.rs"})",
  };
  // Six nodes and eight edges stay, 14 lines in all: the 11 listed above and three edges checked
  // by position below.
  auto got = lines_of(s);
  // Edges that differ in evidence or attributes are distinct facts.
  ASSERT_EQ(got.size(), want.size() + 3);
  EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + want.size()), want);
  EXPECT_EQ(s.edges[5].ev.at(0).line.first, 4u);
  // The two calls edges have equal hashes, since attributes are left out of the hash; the full
  // comparison is what keeps them apart.
  EXPECT_EQ(s.edges[6].attrs.at("n"), "1");
  EXPECT_EQ(s.edges[7].attrs.at("n"), "2");
  // Dedupe leaves the header fields alone, so the root comes from the last header although the
  // package kept is the first.
  EXPECT_EQ(s.root, "r1");
  EXPECT_EQ(s.schema, "0.1.0");
}

TEST(StreamDedupe, AStreamWithoutRepeatsIsUnchanged) {
  for (const std::string& text : {std::string(), std::string(R"({"t":"node","id":"a","kind":"file"}
{"t":"node","id":"b","kind":"file"}
{"t":"edge","kind":"contains","from":"a","to":"b"}
{"t":"edge","kind":"contains","from":"b","to":"a"}
)")}) {
    const auto before = Stream::from_ndjson(text);
    // Dedupe compacts the stream it is called on, so it runs on a copy.
    auto after = before;
    after.dedupe();
    EXPECT_EQ(after.nodes, before.nodes);
    EXPECT_EQ(after.edges, before.edges);
  }
}

// Two edges are one fact exactly when their lines are the same text, also
// where JSON calls two values equal that are written differently.
TEST(StreamDedupe, EdgesAreOneFactWhenWrittenAlike) {
  // Puts the text in unquoted, so a case can give a JSON value of another type than string; the
  // line feed lets two records be joined.
  const auto line = [](const std::string& attrs) {
    return R"({"t":"edge","kind":"calls","from":"a","to":"b","attrs":{"n":)" + attrs + "}}\n";
  };
  // Reals need their texts compared: 0.0 and -0.0 are equal as numbers but print differently, and
  // nlohmann also finds [1] equal to [1.0].
  const struct {
    std::string a, b;
    bool one;
  } cases[] = {
      {"1", "1", true},         {"1", "1.0", false},     {"1", "\"1\"", false},  {"-1", "-1", true},
      {"1.5", "1.5", true},     {"0.0", "-0.0", false},  {"null", "null", true}, {"true", "1", false},
      {"[1,{\"k\":2}]", "[1,{\"k\":2}]", true},      {"[1]", "[1.0]", false},
  };
  for (const auto& c : cases) {
    auto s = Stream::from_ndjson(line(c.a) + line(c.b));
    // The reader skips a bad line silently, and a skipped record would leave one edge and look
    // like a successful merge.
    ASSERT_EQ(s.edges.size(), 2u) << c.a << " " << c.b;
    s.dedupe();
    EXPECT_EQ(s.edges.size(), c.one ? 1u : 2u) << c.a << " " << c.b;
  }
}

// A stream filled in blocks, as a join hands over its batches (empty ones
// among them), reads, indexes and dedupes as the same records in one block:
// a repeat is found in an earlier block and in its own.
TEST(StreamDedupe, BlocksActAsOneList) {
  using jeq_schema::Edge;
  using jeq_schema::EdgeKind;
  using jeq_schema::Id;
  using jeq_schema::Node;
  using jeq_schema::NodeKind;
  const Node a(Id("a"), NodeKind::File), b(Id("b"), NodeKind::File), c(Id("c"), NodeKind::Symbol);
  const Edge ab(EdgeKind::Contains, Id("a"), Id("b")), bc(EdgeKind::Contains, Id("b"), Id("c"));
  const std::vector<std::pair<std::vector<Node>, std::vector<Edge>>> blocks = {
      {{a, b}, {ab}}, {{}, {}}, {{b, c, c}, {ab, bc}}, {{}, {bc}}, {{a}, {}}};
  Stream blocked;
  jeq_store::facts::StreamSink sink(blocked);
  Stream flat;
  for (const auto& [nodes, edges] : blocks) {
    sink.block(nodes, edges);
    for (const Node& n : nodes) flat.nodes.push_back(n);
    for (const Edge& e : edges) flat.edges.push_back(e);
  }
  ASSERT_EQ(blocked.nodes.size(), 6u);
  EXPECT_EQ(blocked.nodes, flat.nodes);
  EXPECT_EQ(blocked.edges, flat.edges);
  // Indexing looks among the block starts 0, 2, 2, 5, 5. For i = 2 the last start not above it
  // belongs to the third block, which passes over the empty one before it.
  for (std::size_t i = 0; i < flat.nodes.size(); ++i) EXPECT_EQ(blocked.nodes[i], flat.nodes[i]) << i;
  blocked.dedupe();
  flat.dedupe();
  EXPECT_EQ(blocked.nodes, (std::vector<Node>{a, b, c}));
  EXPECT_EQ(blocked.edges, (std::vector<Edge>{ab, bc}));
  EXPECT_EQ(lines_of(blocked), lines_of(flat));
  // The last two blocks are empty by now. The starts were recounted as 0, 2, 2, 3, 3, so position
  // 2 leads to the third block, where c moved to the front after b was dropped.
  EXPECT_EQ(blocked.nodes.back(), c);
}

}  // namespace
