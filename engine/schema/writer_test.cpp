/*
 * Checks that a writer into text, a writer into a sink and a join of separate batches keep the
 * same records, with the first of a repeated group kept and call order held. Kept collects records
 * in memory for comparison. put sends each record through the Writer call for its type, because
 * fact makes no repeat test.
 */
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jeq_schema/line.hpp"
#include "jeq_schema/writer.hpp"

namespace {
using namespace jeq_schema;

// Splits at line feeds and leaves them out. After the loop, start equals the size only when the
// output is empty or its last line is closed by a line feed.
std::vector<std::string> lines_of(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(out.substr(start, nl - start));
  EXPECT_EQ(start, out.size()) << "output must end with a line feed";
  return lines;
}

// Through the writer's call for the record's type.
void put(Writer& w, const Fact& f) {
  if (const auto* n = std::get_if<Node>(&f.record))
    w.node(*n);
  else if (const auto* e = std::get_if<Edge>(&f.record))
    w.edge(*e);
  else
    w.fact(f);
}

// A sink that keeps what it is given, one by one or in blocks.
class Kept final : public RecordSink {
 public:
  explicit Kept(bool in_place) : in_place_(in_place) {}
  void header(Header h) override { headers.push_back(std::move(h)); }
  void node(Node n) override { nodes.push_back(std::move(n)); }
  std::size_t edge(Edge e) override {
    edges.push_back(std::move(e));
    return edges.size() - 1;
  }
  // A handle is the index that edge returned; the writer reads earlier edges through it to compare
  // them.
  const Edge& edge_at(std::size_t handle) const override { return edges[handle]; }
  // Decides whether a join hands over whole blocks or goes record by record.
  bool takes_blocks() const override { return in_place_; }
  // Appends, so blocks from several batches end up in the order they arrive.
  void block(std::vector<Node> n, std::vector<Edge> e) override {
    std::ranges::move(n, std::back_inserter(nodes));
    std::ranges::move(e, std::back_inserter(edges));
  }
  std::vector<Header> headers;
  std::vector<Node> nodes;
  std::vector<Edge> edges;

 private:
  bool in_place_;
};

const Edge plain(EdgeKind::Calls, Id::symbol("a"), Id::symbol("b"));
// Same kind and ends as plain, but with evidence, so neither counts as a repeat of the other.
const Edge with_ev = Edge(plain).evidence(Evidence::spanning("a.rs", {1, 1}, {0, 4}));

// An edge without evidence repeats another by kind and ends alone, one with evidence only when all
// parts agree, and a node by id whatever its kind. Headers are written each time and raise neither
// count.
TEST(Writer, DropsRepeats) {
  const struct {
    const char* name;
    std::vector<Fact> facts;
    std::size_t lines, nodes, edges;
  } cases[] = {
      {"nothing", {}, 0, 0, 0},
      {"same node twice", {Node(Id("n"), NodeKind::File), Node(Id("n"), NodeKind::File)}, 1, 1, 0},
      {"same id, other kind", {Node(Id("n"), NodeKind::File), Node(Id("n"), NodeKind::Symbol)}, 1, 1, 0},
      {"plain edge, then inferred", {plain, Edge(plain).inferred("x")}, 1, 0, 1},
      {"plain edge, then with attributes", {plain, Edge(plain).attr("k", 1u)}, 1, 0, 1},
      {"same evidence edge twice", {with_ev, with_ev}, 1, 0, 1},
      {"one column differs",
       {with_ev, Edge(plain).evidence(Evidence::spanning("a.rs", {1, 1}, {0, 5}))}, 2, 0, 2},
      {"evidence order differs",
       {Edge(plain).evidence(Evidence::at("a.rs", 1, 1)).evidence(Evidence::at("a.rs", 2, 2)),
        Edge(plain).evidence(Evidence::at("a.rs", 2, 2)).evidence(Evidence::at("a.rs", 1, 1))},
       2, 0, 2},
      {"one attribute differs", {Edge(with_ev).attr("k", 1u), Edge(with_ev).attr("k", 2u)}, 2, 0, 2},
      {"plain then evidence", {plain, with_ev}, 2, 0, 2},
      {"evidence then plain", {with_ev, plain}, 2, 0, 2},
      {"header twice", {Fact::header("rust", "r"), Fact::header("rust", "r")}, 2, 0, 0},
  };
  for (const auto& c : cases) {
    std::string out;
    Writer w(out);
    std::vector<std::string> want;
    for (const auto& f : c.facts) put(w, f);
    const auto lines = lines_of(out);
    EXPECT_EQ(lines.size(), c.lines) << c.name;
    EXPECT_EQ(w.nodes(), c.nodes) << c.name;
    EXPECT_EQ(w.edges(), c.edges) << c.name;
    // The first of each repeated group is the one kept, in call order.
    if (!lines.empty()) {
      EXPECT_EQ(lines[0], to_line(c.facts[0])) << c.name;
    }

    // A sink keeps the same records.
    Kept sink(false);
    Writer to_sink(sink);
    for (const auto& f : c.facts) put(to_sink, f);
    std::vector<std::string> sunk;
    for (const auto& h : sink.headers) sunk.push_back(to_line(h));
    for (const auto& n : sink.nodes) sunk.push_back(to_line(n));
    for (const auto& e : sink.edges) sunk.push_back(to_line(e));
    // Kept stores each record type apart, so the order between types is lost; both sides are
    // sorted to compare contents only.
    std::ranges::sort(sunk);
    auto written = lines;
    std::ranges::sort(written);
    EXPECT_EQ(sunk, written) << c.name;
    EXPECT_EQ(to_sink.nodes(), c.nodes) << c.name;
    EXPECT_EQ(to_sink.edges(), c.edges) << c.name;
  }
}

TEST(Writer, KeepsCallOrderAcrossKinds) {
  std::string out;
  Writer w(out);
  w.fact(Fact::header("rust", "/r"));
  w.node(Node(Id("n1"), NodeKind::File));
  w.edge(with_ev);
  // A repeat of the first node: it is dropped, and the records around it keep their order.
  w.node(Node(Id("n1"), NodeKind::File));
  w.edge(plain);
  w.node(Node(Id("n2"), NodeKind::File));
  EXPECT_EQ(lines_of(out), (std::vector<std::string>{
                               to_line(Fact::header("rust", "/r")),
                               to_line(Node(Id("n1"), NodeKind::File)),
                               to_line(with_ev),
                               to_line(plain),
                               to_line(Node(Id("n2"), NodeKind::File)),
                           }));
}

// Many distinct edges, with evidence and without: every one is written,
// none is lost to a shared bucket or a table that grew.
TEST(Writer, DistinctEvidenceLinesAreAllWritten) {
  std::string out;
  Writer w(out);
  Kept sink(false);
  Writer to_sink(sink);
  // Four edges per round, two of them repeats: 5000 rounds leave 10000.
  for (std::uint32_t i = 0; i < 5000; ++i) {
    for (Writer* to : {&w, &to_sink}) {
      to->edge(Edge(plain).evidence(Evidence::at("a.rs", i, i)));
      to->edge(Edge(plain).evidence(Evidence::at("a.rs", i, i)));
      // Plain edges, told apart by their ends alone.
      to->edge(Edge(EdgeKind::Calls, Id::symbol("a"), Id::symbol(std::to_string(i))));
      to->edge(Edge(EdgeKind::Calls, Id::symbol("a"), Id::symbol(std::to_string(i))).attr("k", 1u));
    }
  }
  EXPECT_EQ(w.edges(), 10000u);
  EXPECT_EQ(lines_of(out).size(), 10000u);
  EXPECT_EQ(to_sink.edges(), 10000u);
  ASSERT_EQ(sink.edges.size(), 10000u);
  // The last kept edge is the plain one of round 4999; the version with an attribute that follows
  // it is a repeat.
  EXPECT_EQ(sink.edges[9999], Edge(EdgeKind::Calls, Id::symbol("a"), Id::symbol("4999")));
}

}  // namespace

// Batches made apart and joined keep what one writer given every record in
// turn keeps, in its order, whether the sink is filled one by one or in
// blocks, whatever order the batches are compacted in.
TEST(Join, KeepsWhatOneWriterKeeps) {
  // This node recurs in three of the four lists, so its repeats lie in different batches and only
  // the join can find them.
  const Node dir = Node(Id::directory("src"), NodeKind::Directory).attr("path", "src");
  const std::vector<std::vector<Fact>> files = {
      {dir, Node(Id::file("a.rs"), NodeKind::File), plain, with_ev},
      {dir, Node(Id::file("b.rs"), NodeKind::File), Edge(plain).attr("k", 1u), with_ev},
      {},
      {Edge(plain).evidence(Evidence::at("b.rs", 2, 2)), dir, Node(Id::file("b.rs"), NodeKind::Symbol)},
  };
  // Each list goes into its batch through a Writer, which drops repeats within the list, and the
  // batch is sealed before the join.
  const auto batches = [&] {
    std::vector<Batch> out(files.size());
    for (std::size_t b = 0; b < files.size(); ++b) {
      Writer w(out[b]);
      for (const Fact& f : files[b]) put(w, f);
      out[b].seal();
    }
    return out;
  };
  const auto in_turn = [&](Writer& w) {
    for (const auto& records : files)
      for (const Fact& f : records) put(w, f);
  };
  Kept want(false);
  Writer one(want);
  in_turn(one);
  // The nodes are src, a.rs and b.rs, whose Symbol version repeats the id. The edges are plain,
  // with_ev and the one with evidence in b.rs.
  ASSERT_EQ(want.nodes.size(), 3u);
  ASSERT_EQ(want.edges.size(), 3u);

  // Runs the calls last to first, so a result that hung on their order would show.
  const Join::Spread backwards = [](std::size_t count, const std::function<void(std::size_t)>& each) {
    for (std::size_t i = count; i-- > 0;) each(i);
  };
  for (const bool in_place : {false, true}) {
    for (const std::size_t shards : {1u, 3u}) {
      auto made = batches();
      Join join(made);
      // Every shard has to be marked before write_to, or its repeats would stay.
      for (std::size_t s = 0; s < shards; ++s) join.mark(s, shards);
      Kept got(in_place);
      Writer w(got);
      join.write_to(w, backwards);
      const std::string what = std::string(in_place ? "in blocks" : "one by one") + ", shards " + std::to_string(shards);
      EXPECT_EQ(got.nodes, want.nodes) << what;
      EXPECT_EQ(got.edges, want.edges) << what;
      EXPECT_EQ(w.nodes(), 3u) << what;
      EXPECT_EQ(w.edges(), 3u) << what;
    }
  }

  // Into text, every record goes through the writer's own test, in order.
  auto made = batches();
  // No mark call is needed, since write_to sends the records through the text writer's own repeat
  // test.
  Join join(made);
  std::string text, serial;
  Writer to_text(text);
  join.write_to(to_text);
  Writer text_in_turn(serial);
  in_turn(text_in_turn);
  EXPECT_EQ(text, serial);
}
