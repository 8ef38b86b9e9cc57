/*
 * These tests pin down the value semantics of the fact records: which copies share one text, which
 * own their storage, and how equality, order and hashing behave whatever form holds the data. They
 * go from the parts up: ids and attribute values first, then nodes, edges, their lists and the
 * header, and last the wire names of the kinds. Sharing is checked through block or string
 * addresses, everything else through the public values. Tables and nested loops put each storage
 * form through the same copy, move and assign steps. No state passes from one test to another.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jeq_schema/fact.hpp"

namespace {
using namespace jeq_schema;

// Nothing is normalised: an empty name leaves the bare prefix, and "./Src\x" keeps its dot, case
// and backslash. The public constructor takes its text whole, so "bin:demo" gets no prefix.
TEST(Id, ConstructorsPrefixTheNameVerbatim) {
  const struct {
    Id got;
    std::string want;
  } cases[] = {
      {Id::capability("exec"), "cap:exec"},     {Id::capability(""), "cap:"},
      {Id::file("src/a.rs"), "file:src/a.rs"},  {Id::symbol("demo::main"), "sym:demo::main"},
      {Id::env_var("HOME"), "env:HOME"},        {Id::package("demo"), "pkg:demo"},
      {Id::process("git"), "proc:git"},         {Id::external("serde"), "ext:serde"},
      {Id::type_ref("Vec<u8>"), "type:Vec<u8>"}, {Id::directory("./Src\\x"), "dir:./Src\\x"},
      {Id("bin:demo"), "bin:demo"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got.text(), c.want);
}

TEST(Id, CopiesShareTheTextAndOutliveTheOriginal) {
  Id copy;
  {
    // The inner scope drops this handle before the text is read again, so the copy's own count
    // must keep the block alive.
    const Id first = Id::symbol("demo::main");
    copy = first;
    EXPECT_TRUE(copy.shares(first));
  }
  EXPECT_EQ(copy.text(), "sym:demo::main");
  Id moved = std::move(copy);
  EXPECT_EQ(moved.text(), "sym:demo::main");
  // A move takes the block pointer and leaves null, which reads as empty text.
  EXPECT_EQ(copy.text(), "");
  EXPECT_EQ(Id(), Id(""));
  // Ordered and hashed as the text, whatever block holds it.
  EXPECT_EQ(Id("a"), Id(std::string("a")));
  EXPECT_LT(Id("a"), Id("ab"));
  // Order is by bytes, not alphabet: 'Z' is 0x5A and 'a' is 0x61.
  EXPECT_LT(Id("Z"), Id("a"));
  EXPECT_EQ(std::hash<Id>{}(Id("sym:x")), std::hash<std::string>{}("sym:x"));
}

// Three rounds of the same 40 names give 120 ids. Position 85, for example, repeats item5 and must
// end up holding the block of position 5.
TEST(Interned, EqualTextsEndInOneBlock) {
  Interned interned;
  std::vector<Id> ids;
  for (int round = 0; round < 3; ++round)
    for (int i = 0; i < 40; ++i) {
      ids.push_back(Id::symbol("m::item" + std::to_string(i)));
      // The id is stored before it is shared, because the lookup goes by position. Positions stay
      // valid when the vector grows, where pointers to its elements would not.
      interned.share(ids.back(), std::uint32_t(ids.size() - 1), [&](std::uint32_t at) -> const Id& { return ids[at]; });
    }
  for (std::size_t i = 40; i < ids.size(); ++i) {
    EXPECT_TRUE(ids[i].shares(ids[i % 40])) << i;
    EXPECT_EQ(ids[i].text(), "sym:m::item" + std::to_string(i % 40));
  }
  EXPECT_FALSE(ids[0].shares(ids[1]));
  Id empty;
  // Empty ids return before the lookup, so reusing position 0 here does not disturb the entry for
  // ids[0].
  interned.share(empty, 0, [&](std::uint32_t at) -> const Id& { return ids[at]; });
  EXPECT_EQ(empty.text(), "");
}

TEST(Value, FlatKindsAndJsonCompareAsJson) {
  using Json = Value::Json;
  // `flat` says that json() gives null because the value sits outside a JSON object. Three bits of
  // the word are the tag, so 2^61 - 1 is the largest integer held inside it; 2^61 is held by
  // address but still counts as flat.
  const struct {
    Value got;
    Json want;
    bool flat;
  } cases[] = {
      {Value(true), Json(true), true},
      {Value(7u), Json(7u), true},
      {Value(7), Json(7), true},
      {Value(-7), Json(-7), false},
      {Value("text"), Json("text"), true},
      {Value(std::string(40, 'x')), Json(std::string(40, 'x')), true},
      {Value(Json("from json")), Json("from json"), true},
      {Value(Json(3u)), Json(3u), true},
      {Value(false), Json(false), true},
      {Value(""), Json(""), true},
      // Integers on either side of what fits beside the value's tag.
      {Value((std::uint64_t(1) << 61) - 1), Json((std::uint64_t(1) << 61) - 1), true},
      {Value(std::uint64_t(1) << 61), Json(std::uint64_t(1) << 61), true},
      {Value(UINT64_MAX), Json(UINT64_MAX), true},
      {Value(Json(UINT64_MAX)), Json(UINT64_MAX), true},
      {Value(INT64_MAX), Json(INT64_MAX), true},
      {Value(Json::parse("[1.5,null]")), Json::parse("[1.5,null]"), false},
      {Value(Json::parse(R"({"k":"v"})")), Json::parse(R"({"k":"v"})"), false},
      {Value(), Json(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want.dump());
    EXPECT_EQ(c.got.to_json(), c.want);
    // A signed integer from 0 up is stored as unsigned, so Value(7) reports number_unsigned where
    // Json(7) reports number_integer.
    EXPECT_EQ(c.got.type(), c.want.type() == Json::value_t::number_integer && c.flat ? Json::value_t::number_unsigned
                                                                                       : c.want.type());
    // The default value is null by its tag alone and holds no JSON either, hence the exception for
    // null.
    EXPECT_EQ(c.got.json() == nullptr, c.flat || c.want.is_null());
    // Copies and moves keep the value; equal values hash alike.
    Value copy = c.got;
    EXPECT_EQ(copy, c.got);
    EXPECT_EQ(std::hash<Value>{}(copy), std::hash<Value>{}(c.got));
    Value moved = std::move(copy);
    EXPECT_EQ(moved, c.got);
    EXPECT_TRUE(copy.is_null());
    copy = moved;
    // Overwriting the source after the copy shows that the copy owns its storage, which matters
    // for kinds held by address.
    moved = Value(false);
    EXPECT_EQ(copy, c.got);
  }
  // Equal as JSON across kinds, as nlohmann has it: 1 and 1.0 alike.
  EXPECT_EQ(Value(1u), Value(Json(1.0)));
  EXPECT_NE(Value(1u), Value(true));
  EXPECT_NE(Value("1"), Value(1u));
  EXPECT_EQ(Value("a").get<std::string>(), "a");
  // A negative number is held as JSON, so get() goes through to_json() here.
  EXPECT_EQ(Value(Json(-2)).get<std::int64_t>(), -2);
  EXPECT_EQ(Value(UINT64_MAX).number(), UINT64_MAX);
  EXPECT_EQ(Value(UINT64_MAX), Value(Json(UINT64_MAX)));
  // Compared as doubles, both would round to 2^64 and look equal; the comparison has to stay in
  // integers.
  EXPECT_NE(Value(UINT64_MAX), Value(UINT64_MAX - 1));
}

TEST(Node, AttributesAreSortedAndReplaced) {
  // Each call on a temporary moves the node along the chain. The second "lines" replaces 3 with
  // 42, so four calls leave three attributes.
  const auto node = Node(Id::file("a.rs"), NodeKind::File)
                        .attr("path", "a.rs")
                        .attr("lines", 3u)
                        .attr("Z", std::string("upper"))
                        .attr("lines", std::uint64_t{42});
  ASSERT_EQ(node.attrs.size(), 3u);
  auto it = node.attrs.begin();
  EXPECT_EQ(it->first, "Z");
  EXPECT_EQ((++it)->first, "lines");
  EXPECT_EQ(it->second, 42);
  EXPECT_EQ((++it)->first, "path");
}

TEST(Edge, InferredSetsConfidenceAndVia) {
  const Edge base(EdgeKind::Spawns, Id::symbol("m"), Id::process("git"));
  EXPECT_EQ(base.confidence, Confidence::Proven);
  EXPECT_TRUE(base.ev.empty());
  // `base` is const, so this takes the copying overload and builds a new edge.
  const auto e = base.inferred("name");
  EXPECT_EQ(e.confidence, Confidence::Inferred);
  EXPECT_EQ(e.attrs.at("via"), "name");
  EXPECT_EQ(e.inferred("binding").attrs.at("via"), "binding");
  EXPECT_EQ(e.attr("via", "literal").attrs.at("via"), "literal");
  // Edges accept booleans as attribute values; the constraint on Node::attr leaves them out.
  EXPECT_EQ(e.attr("flag", true).attrs.at("flag"), true);
}

TEST(Edge, EqualEvidenceIsKeptTwice) {
  const auto e = Edge(EdgeKind::Calls, Id("a"), Id("b"))
                     .evidence(Evidence::at("a.rs", 1, 1))
                     .evidence(Evidence::at("a.rs", 1, 1));
  EXPECT_EQ(e.ev.size(), 2u);
}

// None, one held in place, and more in a block: each copied, moved and
// assigned over one of another size keeps its entries in order.
TEST(EvidenceList, KeepsEntriesInOrderThroughCopiesAndMoves) {
  // The sizes cover no entry, the one held in place, and blocks of 2, 8 and 16, since a block's
  // room is the next power of two.
  for (std::uint32_t n : {0u, 1u, 2u, 5u, 9u}) {
    SCOPED_TRACE(n);
    EvidenceList list;
    for (std::uint32_t i = 1; i <= n; ++i) list.push_back(Evidence::at("f" + std::to_string(i) + ".rs", i, i));
    const auto holds_all = [n](const EvidenceList& l) {
      if (l.size() != n) return false;
      for (std::uint32_t i = 1; i <= n; ++i)
        if (l[i - 1].line.first != i || l[i - 1].file.str() != "f" + std::to_string(i) + ".rs") return false;
      return true;
    };
    EXPECT_TRUE(holds_all(list));
    EvidenceList copy = list;
    EXPECT_TRUE(holds_all(copy));
    EXPECT_EQ(copy, list);
    EvidenceList moved = std::move(copy);
    EXPECT_TRUE(holds_all(moved));
    EXPECT_TRUE(copy.empty());
    // The target starts empty, with one entry in place, or with a block, so assignment has to
    // release each form before taking the new one.
    for (std::uint32_t other : {0u, 1u, 3u}) {
      EvidenceList over;
      for (std::uint32_t i = 0; i < other; ++i) over.push_back(Evidence::at("x.rs", 9, 9));
      over = moved;
      EXPECT_TRUE(holds_all(over));
      EvidenceList taken;
      for (std::uint32_t i = 0; i < other; ++i) taken.push_back(Evidence::at("x.rs", 9, 9));
      taken = EvidenceList(moved);
      EXPECT_TRUE(holds_all(taken));
    }
    // The kind and confidence sit where the list ends: whatever is put in
    // the list's place leaves them as they were.
    Edge edge(EdgeKind::Calls, Id("a"), Id("b"));
    // Both fields differ from their defaults, Contains and Proven, so a reset would show as well
    // as an overwrite.
    edge.confidence = Confidence::Inferred;
    for (std::uint32_t other : {0u, 1u, 3u}) {
      edge.ev = EvidenceList();
      for (std::uint32_t i = 0; i < other; ++i) edge.ev.push_back(Evidence::at("x.rs", 9, 9));
      edge.ev = moved;
      EXPECT_TRUE(holds_all(edge.ev));
      Edge copied = edge;
      copied.ev = EvidenceList(moved);
      EXPECT_EQ(copied, edge);
      EXPECT_EQ(edge.kind, EdgeKind::Calls);
      EXPECT_EQ(edge.confidence, Confidence::Inferred);
    }
  }
}

TEST(Attrs, CopiesAreApartAndNamesStaySorted) {
  Attrs a;
  for (const char* name : {"m", "z", "a", "q"}) a.insert_or_assign(name, std::string_view(name));
  Attrs b = a;
  b.insert_or_assign("m", 7u);
  // The last name "z" sorts before "zz", so the end hint holds and the item is appended without a
  // search.
  b.insert_or_assign(b.end(), "zz", true);
  std::string names;
  for (const auto& [name, value] : a) names += name.str();
  EXPECT_EQ(names, "amqz");
  EXPECT_EQ(a.at("m"), "m");
  EXPECT_EQ(b.at("m"), 7u);
  // Four names plus "zz" make five, as "m" was replaced in place.
  EXPECT_EQ(b.size(), 5u);
  EXPECT_NE(a, b);
  a = b;
  EXPECT_EQ(a, b);
  EXPECT_TRUE(Attrs().empty());
  EXPECT_EQ(Attrs(), Attrs{});
}

// The fixed set is searched by length and first byte: each of its names is
// one lasting text, and a name that shares only those with one, or is of no
// length the set holds, is a text of its own.
TEST(Attrs, KnownNamesShareOneTextOthersAreTheirOwn) {
  for (const std::string_view n : {"arms", "via", "lang:kind", "documented", "source_fn", "text"}) {
    const SharedText a = attr_name(n), b = attr_name(std::string(n));
    // str() returns a reference to the held string, so equal addresses mean one text. The second
    // name comes from a temporary, so the handle cannot point into the argument.
    EXPECT_EQ(&a.str(), &b.str()) << n;
    EXPECT_EQ(a.view(), n);
  }
  // "arma" has the length and first byte of "arms", and "vib" those of "via", so only comparing
  // the whole name tells them apart.
  for (const std::string_view n : {"arma", "vib", "textual", "x", "a_name_longer_than_any"}) {
    const SharedText a = attr_name(n), b = attr_name(n);
    EXPECT_NE(&a.str(), &b.str()) << n;
    EXPECT_EQ(a.view(), n);
  }
}

TEST(Evidence, BuildersGiveStaticRustEvidence) {
  const auto at = Evidence::at("a.rs", 3, 5);
  // Lines alone leave the columns at {0, 0}, which stands for no known column.
  EXPECT_EQ(at, (Evidence{"a.rs", {3, 5}, {0, 0}, "rust", Source::Static}));
  const auto span = Evidence::spanning("a.rs", {3, 3}, {0, 7});
  EXPECT_EQ(span, (Evidence{"a.rs", {3, 3}, {0, 7}, "rust", Source::Static}));
}

// The source shares the extractor's handle: neither may change the other,
// whatever the extractor's text is held by.
TEST(Evidence, SourceAndExtractorStayApart) {
  const Evidence runtime{"build.rs", {3, 5}, {0, 0}, "clippy", Source::Runtime};
  const std::string lasting = "rust";
  // The four handles are empty, counted, lasting, and one already marked by runtime evidence.
  // set_extractor() must replace that incoming mark with the evidence's own, and an empty handle
  // must still read as empty once marked.
  for (const SharedText& name : {SharedText(), SharedText("clippy"), SharedText::lasting(lasting),
                                 runtime.extractor()}) {
    for (const Source source : {Source::Static, Source::Runtime}) {
      Evidence e{"a.rs", {1, 1}, {0, 0}, "x", source};
      e.set_extractor(name);
      EXPECT_EQ(e.source(), source) << name.str();
      EXPECT_EQ(e.extractor().str(), name.str());
      const Evidence copy = e;
      EXPECT_EQ(copy, e);
      // The mark lives in each handle, not in the shared text, so flipping it here leaves `copy`
      // with its old source.
      e.set_source(source == Source::Static ? Source::Runtime : Source::Static);
      EXPECT_NE(copy, e);
      EXPECT_EQ(e.extractor().str(), name.str());
    }
  }
  // One handle is marked and the other is not; equality looks past the mark to the text.
  EXPECT_EQ(runtime.extractor(), SharedText("clippy"));
}

TEST(Fact, HeaderNamesTheSchemaVersion) {
  const auto fact = Fact::header("rust", "/tmp/demo");
  EXPECT_EQ(std::get<Header>(fact.record), (Header{"0.1.0", "rust", "/tmp/demo"}));
}

TEST(Kinds, WireNamesRoundTrip) {
  // The loops stop at Type and UnsafeAt, so a kind added after either is covered only if the bound
  // moves with it.
  for (int i = 0; i <= static_cast<int>(NodeKind::Type); ++i)
    EXPECT_EQ(parse_node_kind(wire_name(static_cast<NodeKind>(i))), static_cast<NodeKind>(i));
  for (int i = 0; i <= static_cast<int>(EdgeKind::UnsafeAt); ++i)
    EXPECT_EQ(parse_edge_kind(wire_name(static_cast<EdgeKind>(i))), static_cast<EdgeKind>(i));
  EXPECT_EQ(wire_name(NodeKind::EnvVar), "env_var");
  EXPECT_EQ(wire_name(EdgeKind::SpawnArg), "spawn_arg");
  EXPECT_EQ(wire_name(EdgeKind::UnsafeAt), "unsafe_at");
  // Parsing is case-sensitive, and an unknown name gives no value instead of a default kind.
  EXPECT_EQ(parse_node_kind("File"), std::nullopt);
  EXPECT_EQ(parse_confidence("inferred"), Confidence::Inferred);
  EXPECT_EQ(parse_source("runtime"), Source::Runtime);
}

}  // namespace
