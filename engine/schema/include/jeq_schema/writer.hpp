#pragma once
// Writes records as fact-stream lines into a borrowed buffer, dropping
// repeats: a node whose id was written before, an edge without evidence whose
// (kind, from, to) was written before, and an edge with evidence whose whole
// line was written before.
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "jeq_schema/fact.hpp"

namespace jeq_schema {

class Writer {
 public:
  // `out` must outlive the writer and grow only through it.
  explicit Writer(std::string& out);

  // Whether a record was written or dropped as a repeat, only the counts tell.
  void fact(const Fact& record);  // no dedup, not counted
  void node(Node node);
  void edge(Edge edge);

  std::size_t nodes() const { return nodes_; }  // node lines written
  std::size_t edges() const { return edges_; }  // edge lines written, with and without evidence

 private:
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

  std::string* out_;
  std::unordered_set<Id> node_ids_;
  std::unordered_set<EdgeKey, EdgeKeyHash> edge_keys_;
  // The digest only picks the bucket: a line is a repeat when its bytes equal
  // an earlier line's, so a digest collision can never hide an edge.
  std::unordered_multimap<std::uint64_t, LineRef> line_digests_;
  std::size_t nodes_ = 0;
  std::size_t edges_ = 0;
};

}  // namespace jeq_schema
