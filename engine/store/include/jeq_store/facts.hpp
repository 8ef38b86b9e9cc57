#pragma once
// A fact stream read back into memory. The reader is forgiving: a line that
// does not read as one record is skipped without a word, so one bad record
// costs only itself.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jeq_schema/fact.hpp"
#include "jeq_schema/writer.hpp"
#include "jeq_store/records.hpp"

namespace jeq_store::facts {

struct Stream {
  Records<jeq_schema::Node> nodes;  // in stream order, repeats included
  Records<jeq_schema::Edge> edges;  // in stream order, repeats included
  std::string schema;               // of the last header; empty without one
  std::string root;                 // of the last header; empty without one

  // Reads every line of `text` (line feed or CR LF separated) that holds one
  // record; blank and unreadable lines are skipped. Never fails.
  static Stream from_ndjson(std::string_view text);
  // The same, appended to this stream.
  void add_ndjson(std::string_view text);

  // Takes one record in: what the text reader and an extraction's records
  // in the same process both go through.
  void add(jeq_schema::Fact fact);

  // Keeps the first node of each id and the first of each set of edges that
  // are equal in every part; what stays keeps its order. Streams of several
  // extractions joined end to end repeat what each of them wrote in full.
  void dedupe();
};

// A stream filled by a writer in the same process, with the records it
// keeps: what reading its text back would give, without the text.
class StreamSink final : public jeq_schema::RecordSink {
 public:
  explicit StreamSink(Stream& stream) : stream_(&stream) {}
  void header(jeq_schema::Header header) override { stream_->add(std::move(header)); }
  void node(jeq_schema::Node node) override { stream_->add(std::move(node)); }
  std::size_t edge(jeq_schema::Edge edge) override {
    stream_->add(std::move(edge));
    return stream_->edges.size() - 1;
  }
  const jeq_schema::Edge& edge_at(std::size_t handle) const override { return stream_->edges[handle]; }
  // Edges come about three times as often as nodes.
  void expect(std::size_t records) override {
    stream_->nodes.reserve_more(records / 4 + 1);
    stream_->edges.reserve_more(records - records / 4 + 1);
  }
  bool takes_blocks() const override { return true; }
  void block(std::vector<jeq_schema::Node> nodes, std::vector<jeq_schema::Edge> edges) override {
    stream_->nodes.add_block(std::move(nodes));
    stream_->edges.add_block(std::move(edges));
  }

 private:
  Stream* stream_;
};

// One line (without its line feed) as a record, or nothing when it does not
// read: keys in any order, absent optional keys, explicit defaults and unknown
// keys are accepted, as are the array form and kinds given as {"name":null};
// a named key twice, a wrong type, or nesting 128 levels deep are not.
std::optional<jeq_schema::Fact> read_record(std::string_view line);

}  // namespace jeq_store::facts
