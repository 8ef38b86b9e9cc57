#pragma once
// Writes records as fact-stream lines into a borrowed buffer, or hands them
// over as records to a sink, dropping repeats either way: a node whose id was
// written before, an edge without evidence whose (kind, from, to) was written
// before, and an edge with evidence whose whole line was written before (for
// a sink: an edge equal to it in every part, which is the same test).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "jeq_schema/fact.hpp"
#include "jeq_schema/seen.hpp"

namespace jeq_schema {

// Where a writer puts the records it keeps, when they are not to become text.
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  virtual void header(Header header) = 0;
  virtual void node(Node node) = 0;
  // Takes the edge and answers a handle by which edge_at finds it again.
  virtual std::size_t edge(Edge edge) = 0;
  virtual const Edge& edge_at(std::size_t handle) const = 0;
  // About how many more records are on their way.
  virtual void expect(std::size_t /*records*/) {}

  // Whether the sink takes a batch's records whole, as arrays (block); if
  // not, it takes them one by one.
  virtual bool takes_blocks() const { return false; }
  // One batch's records, in order, after what the sink holds.
  virtual void block(std::vector<Node> /*nodes*/, std::vector<Edge> /*edges*/) {}
};

class Writer;

// Records kept in the order written, to be written again through another
// writer: one file's share of a stream, made apart from the others and joined
// to them in order.
class Batch final : public RecordSink {
 public:
  void header(Header header) override;
  void node(Node node) override;
  std::size_t edge(Edge edge) override;
  const Edge& edge_at(std::size_t handle) const override;
  // Room for that many more, a quarter of them nodes.
  void expect(std::size_t records) override;

  // Writes every record through `to`, in order, and empties the batch.
  void write_to(Writer& to);
  // Drops the records a join marked as repeats, and what only the join needed.
  void keep_marked();
  std::size_t size() const { return order_.size(); }

  // Notes each record's digest, on the thread that made the batch, so that a
  // join reads the records' texts again only to tell apart those that digest
  // alike.
  void seal();

 private:
  friend class Join;
  const Id& id_at(std::uint32_t position) const;
  enum class Type : std::uint8_t { header, node, edge };
  // Each type apart, so that a node takes a node's room rather than an
  // edge's; order_ says how they came.
  std::vector<Header> headers_;
  std::vector<Node> nodes_;
  std::vector<Edge> edges_;
  std::vector<Type> order_;
  // After seal(): one per node and one per edge; after a join's marking,
  // whether each is kept.
  std::vector<std::uint64_t> node_digests_, edge_digests_;
  std::vector<char> node_kept_, edge_kept_;
  Interned ids_;  // until seal()
  // Attribute texts repeat as ids do (a kind, a parameter's or a type's
  // name), and a block of their own takes more than the record's share of
  // them: each is made to hold an earlier equal one's instead.
  void share_texts(Attrs& attrs);
  std::vector<Text> texts_;  // one of each text, until seal()
  Seen text_seen_{0};
};

// Sealed batches written in order through one writer, keeping exactly the
// records that writing each through it in turn would keep. Telling repeats
// apart is split into shards by digest; different shards may be marked at
// once on different threads, and writing then only moves records.
class Join {
 public:
  explicit Join(std::vector<Batch>& batches);

  // Calls each(i) once for every i below count, maybe several at once.
  using Spread = std::function<void(std::size_t count, const std::function<void(std::size_t)>& each)>;

  // Marks the repeats among the records whose digest falls in `shard`.
  void mark(std::size_t shard, std::size_t shards);
  // Every shard marked, writes the records kept and empties the batches.
  // A writer into text, or one that has written records already, has every
  // record written through it instead, its own test deciding. Otherwise the
  // writer does not remember the records joined: write no more through it;
  // and when its sink takes blocks, spread drops each batch's repeats, one
  // batch per call, and the batches' arrays are handed over whole.
  void write_to(Writer& to, const Spread& spread = in_order);

  static void in_order(std::size_t count, const std::function<void(std::size_t)>& each);

 private:
  std::vector<Batch>* batches_;
};

class Writer {
 public:
  // `out` must outlive the writer and grow only through it.
  explicit Writer(std::string& out);
  // `sink` must outlive the writer.
  explicit Writer(RecordSink& sink);

  // Whether a record was written or dropped as a repeat, only the counts tell.
  void fact(const Fact& record);  // no dedup, not counted
  void node(Node node);
  void edge(Edge edge);

  // Whether records go to a sink rather than into text.
  bool to_sink() const { return sink_ != nullptr; }

  // Passed on to a sink; nothing for text.
  void expect(std::size_t records) {
    if (sink_) sink_->expect(records);
  }

  std::size_t nodes() const { return nodes_; }  // node records written
  std::size_t edges() const { return edges_; }  // edge records written, with and without evidence

 private:
  friend class Join;
  struct EdgeKey {
    EdgeKind kind;
    Id from;
    Id to;
    friend bool operator==(const EdgeKey&, const EdgeKey&) = default;
  };
  struct EdgeKeyHash {
    std::size_t operator()(const EdgeKey& key) const noexcept;
  };
  // Where an evidence-bearing line sits in the output.
  struct LineRef {
    std::size_t offset;
    std::size_t size;
  };

  bool seen_line(std::uint64_t line_digest, std::string_view line) const;
  void edge_with_evidence(Edge edge);

  std::string* out_ = nullptr;
  RecordSink* sink_ = nullptr;
  // The ids of the nodes written, found by digest: a node-based set would
  // take an allocation per node, more than the id's own share of a record.
  std::vector<Id> node_ids_;
  Seen node_seen_{0};
  std::unordered_set<EdgeKey, EdgeKeyHash> edge_keys_;
  // The digest only picks the bucket: a line is a repeat when its bytes equal
  // an earlier line's (a record when it equals an earlier record), so a
  // digest collision can never hide an edge.
  std::unordered_multimap<std::uint64_t, LineRef> line_digests_;
  // For a sink, the handles of the edges it took, by digest.
  Seen sink_plain_{0}, sink_edges_{0};
  std::size_t nodes_ = 0;
  std::size_t edges_ = 0;
};

// A digest of every part of an edge: equal edges digest the same.
std::uint64_t edge_digest(const Edge& edge);

// The writer's test of a repeat, for a join of records outside batches:
// nodes by id; edges without evidence by (kind, from, to), other edges by
// every part. A record and its repeats digest the same.
std::uint64_t repeat_digest(const Node& node);
std::uint64_t repeat_digest(const Edge& edge);
bool repeats(const Node& earlier, const Node& later);
bool repeats(const Edge& earlier, const Edge& later);

}  // namespace jeq_schema
