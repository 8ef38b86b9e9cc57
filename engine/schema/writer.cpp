#include "jeq_schema/writer.hpp"

#include <bit>

#include "jeq_schema/digest.hpp"
#include "jeq_schema/line.hpp"

namespace jeq_schema {

namespace {

std::uint64_t mix(std::uint64_t seed, std::uint64_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

std::uint64_t text_hash(std::string_view text) { return std::hash<std::string_view>{}(text); }

std::uint64_t span_hash(Span span) { return (std::uint64_t(span.first) << 32) | span.second; }

}  // namespace

std::uint64_t edge_digest(const Edge& edge) {
  std::uint64_t h = static_cast<std::uint64_t>(edge.kind);
  h = mix(h, text_hash(edge.from.text));
  h = mix(h, text_hash(edge.to.text));
  for (const Evidence& ev : edge.ev) {
    h = mix(h, text_hash(ev.file));
    h = mix(h, span_hash(ev.line));
    h = mix(h, span_hash(ev.col));
    h = mix(h, text_hash(ev.extractor));
    h = mix(h, static_cast<std::uint64_t>(ev.source));
  }
  h = mix(h, static_cast<std::uint64_t>(edge.confidence));
  for (const auto& [name, value] : edge.attrs) {
    h = mix(h, text_hash(name));
    h = mix(h, std::hash<Value>{}(value));
  }
  return h;
}

void Batch::header(Header header) { records_.emplace_back(std::move(header)); }
void Batch::node(Node node) { records_.emplace_back(std::move(node)); }

std::size_t Batch::edge(Edge edge) {
  records_.emplace_back(std::move(edge));
  return records_.size() - 1;
}

const Edge& Batch::edge_at(std::size_t handle) const { return std::get<Edge>(records_[handle].record); }

void Batch::write_to(Writer& to) {
  for (Fact& f : records_) {
    if (auto* n = std::get_if<Node>(&f.record))
      to.node(std::move(*n));
    else if (auto* e = std::get_if<Edge>(&f.record))
      to.edge(std::move(*e));
    else
      to.fact(f);
  }
  records_.clear();
  records_.shrink_to_fit();
}

Writer::Writer(std::string& out) : out_(&out) {}
Writer::Writer(RecordSink& sink) : sink_(&sink) {}

std::size_t Writer::EdgeKeyHash::operator()(const EdgeKey& key) const noexcept {
  const std::hash<std::string> h;
  std::size_t seed = static_cast<std::size_t>(key.kind);
  seed ^= h(key.from.text) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  seed ^= h(key.to.text) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  return seed;
}

namespace {

// Which repeat test a record falls under: nodes by id, edges without
// evidence by (kind, from, to), edges with evidence by every part.
enum class Test : std::uint8_t { none, node, plain_edge, whole_edge };

Test test_of(const Fact& f) {
  if (std::holds_alternative<Node>(f.record)) return Test::node;
  if (const auto* e = std::get_if<Edge>(&f.record)) return e->ev.empty() ? Test::plain_edge : Test::whole_edge;
  return Test::none;
}

bool same_under(Test test, const Fact& a, const Fact& b) {
  switch (test) {
    case Test::node:
      return std::get<Node>(a.record).id == std::get<Node>(b.record).id;
    case Test::plain_edge: {
      const auto& x = std::get<Edge>(a.record);
      const auto& y = std::get<Edge>(b.record);
      return x.kind == y.kind && x.from == y.from && x.to == y.to;
    }
    case Test::whole_edge:
      return std::get<Edge>(a.record) == std::get<Edge>(b.record);
    case Test::none:
      break;
  }
  return false;
}

// Open addressing over (digest, batch, record): no allocation per entry, so
// building and dropping it costs little next to the node-based sets.
class Seen {
 public:
  struct Slot {
    std::uint64_t digest = 0;
    std::uint32_t batch = UINT32_MAX, record = 0;
  };

  explicit Seen(std::size_t expected) { slots_.resize(std::bit_ceil(std::max<std::size_t>(16, 2 * expected))); }

  // Whether an earlier record is equal to f under the test; if none, f
  // (found again by at(batch, record)) is noted.
  template <class At>
  bool repeat(std::uint64_t d, std::uint32_t batch, std::uint32_t record, Test test, const Fact& f, const At& at) {
    if (2 * (used_ + 1) > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = d & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.batch == UINT32_MAX) {
        s = {d, batch, record};
        ++used_;
        return false;
      }
      if (s.digest == d && same_under(test, at(s.batch, s.record), f)) return true;
    }
  }

 private:
  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.batch == UINT32_MAX) continue;
      std::size_t i = s.digest & mask;
      while (slots_[i].batch != UINT32_MAX) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }

  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

std::uint64_t record_digest(Test test, const Fact& f) {
  switch (test) {
    case Test::node:
      return mix(1, text_hash(std::get<Node>(f.record).id.text));
    case Test::plain_edge: {
      const auto& e = std::get<Edge>(f.record);
      return mix(mix(mix(2, static_cast<std::uint64_t>(e.kind)), text_hash(e.from.text)), text_hash(e.to.text));
    }
    case Test::whole_edge:
      return mix(3, edge_digest(std::get<Edge>(f.record)));
    case Test::none:
      break;
  }
  return 0;
}

// The shard a digest falls in: bits the table does not index by first.
std::size_t shard_of(std::uint64_t d, std::size_t shards) { return std::size_t((d >> 40) % shards); }

}  // namespace

void Batch::seal() {
  digests_.resize(records_.size());
  for (std::size_t r = 0; r < records_.size(); ++r) digests_[r] = record_digest(test_of(records_[r]), records_[r]);
  kept_.assign(records_.size(), 1);
}

Join::Join(std::vector<Batch>& batches) : batches_(&batches) {}

void Join::mark(std::size_t shard, std::size_t shards) {
  auto& all = *batches_;
  std::size_t records = 0;
  for (const auto& b : all) records += b.records_.size();
  const std::size_t expected = records / std::max<std::size_t>(shards, 1) + 1;
  Seen nodes(expected / 4), plain(expected / 2), whole(expected / 4);
  const auto at = [&all](std::uint32_t b, std::uint32_t r) -> const Fact& { return all[b].records_[r]; };
  for (std::uint32_t b = 0; b < all.size(); ++b) {
    Batch& batch = all[b];
    for (std::uint32_t r = 0; r < batch.records_.size(); ++r) {
      const std::uint64_t d = batch.digests_[r];
      if (shard_of(d, shards) != shard) continue;
      const Fact& f = batch.records_[r];
      const Test test = test_of(f);
      Seen* seen = test == Test::node         ? &nodes
                   : test == Test::plain_edge ? &plain
                   : test == Test::whole_edge ? &whole
                                              : nullptr;
      if (seen && seen->repeat(d, b, r, test, f, at)) batch.kept_[r] = 0;
    }
  }
}

void Join::write_to(Writer& to) {
  const bool fresh = to.sink_ && to.nodes_ == 0 && to.edges_ == 0;
  for (Batch& batch : *batches_) {
    if (!fresh) {
      batch.write_to(to);
      continue;
    }
    for (std::size_t r = 0; r < batch.records_.size(); ++r) {
      if (!batch.kept_[r]) continue;
      Fact& f = batch.records_[r];
      if (auto* n = std::get_if<Node>(&f.record)) {
        ++to.nodes_;
        to.sink_->node(std::move(*n));
      } else if (auto* e = std::get_if<Edge>(&f.record)) {
        ++to.edges_;
        to.sink_->edge(std::move(*e));
      } else {
        to.fact(f);
      }
    }
    batch = Batch();
  }
}

void Writer::fact(const Fact& record) {
  if (sink_) {
    std::visit(
        [this](const auto& r) {
          using R = std::decay_t<decltype(r)>;
          if constexpr (std::is_same_v<R, Header>)
            sink_->header(r);
          else if constexpr (std::is_same_v<R, Node>)
            sink_->node(r);
          else
            sink_->edge(r);
        },
        record.record);
    return;
  }
  append_line(*out_, record);
  *out_ += '\n';
}

void Writer::node(Node node) {
  if (!node_ids_.insert(node.id).second) return;
  ++nodes_;
  if (sink_) {
    sink_->node(std::move(node));
    return;
  }
  append_line(*out_, node);
  *out_ += '\n';
}

bool Writer::seen_line(std::uint64_t line_digest, std::string_view line) const {
  const std::string_view written(*out_);
  auto [it, end] = line_digests_.equal_range(line_digest);
  for (; it != end; ++it) {
    const auto [offset, size] = it->second;
    if (offset <= written.size() && written.substr(offset, size) == line) return true;
  }
  return false;
}

void Writer::edge(Edge edge) {
  if (!edge.ev.empty()) return edge_with_evidence(std::move(edge));
  if (!edge_keys_.insert(EdgeKey{edge.kind, edge.from, edge.to}).second) return;
  ++edges_;
  if (sink_) {
    sink_->edge(std::move(edge));
    return;
  }
  append_line(*out_, edge);
  *out_ += '\n';
}

void Writer::edge_with_evidence(Edge edge) {
  if (sink_) {
    const auto d = edge_digest(edge);
    auto [it, end] = line_digests_.equal_range(d);
    for (; it != end; ++it)
      if (sink_->edge_at(it->second.offset) == edge) return;
    line_digests_.emplace(d, LineRef{sink_->edge(std::move(edge)), 0});
    ++edges_;
    return;
  }
  // Written in place, and taken back when an earlier line says the same.
  const std::size_t start = out_->size();
  append_line(*out_, edge);
  const std::string_view line = std::string_view(*out_).substr(start);
  const auto line_digest = digest(line);
  if (seen_line(line_digest, line)) {
    out_->resize(start);
    return;
  }
  line_digests_.emplace(line_digest, LineRef{start, line.size()});
  ++edges_;
  *out_ += '\n';
}

}  // namespace jeq_schema
