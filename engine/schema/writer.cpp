/*
 * Passes headers, nodes and edges to a text or a record sink in call order and drops repeated
 * nodes and edges. A Writer tests each node and edge as it comes. Batches are filled apart: seal
 * gives each record a digest, Join::mark finds repeats across batches shard by shard, and
 * Join::write_to hands on what is kept. Digests only narrow the search; comparing the records
 * decides. For a join into an empty sink the order is fixed: fill, seal, mark every shard, write.
 */
#include "jeq_schema/writer.hpp"

#include <algorithm>
#include <iterator>

#include "jeq_schema/digest.hpp"
#include "jeq_schema/line.hpp"
#include "jeq_schema/seen.hpp"

namespace jeq_schema {

namespace {

std::uint64_t mix(std::uint64_t seed, std::uint64_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

std::uint64_t text_hash(std::string_view text) { return std::hash<std::string_view>{}(text); }

std::uint64_t span_hash(Span span) { return (std::uint64_t(span.first) << 32) | span.second; }

}  // namespace

// Evidence is mixed in order, as edge equality heeds its order too. Equal edges must give equal
// digests, or a repeat would be missed.
std::uint64_t edge_digest(const Edge& edge) {
  std::uint64_t h = static_cast<std::uint64_t>(edge.kind);
  h = mix(h, text_hash(edge.from.text()));
  h = mix(h, text_hash(edge.to.text()));
  for (const Evidence& ev : edge.ev) {
    h = mix(h, text_hash(ev.file.view()));
    h = mix(h, span_hash(ev.line));
    h = mix(h, span_hash(ev.col));
    h = mix(h, text_hash(ev.extractor().view()));
    h = mix(h, static_cast<std::uint64_t>(ev.source()));
  }
  h = mix(h, static_cast<std::uint64_t>(edge.confidence));
  for (const auto& [name, value] : edge.attrs) {
    h = mix(h, text_hash(name.view()));
    h = mix(h, std::hash<Value>{}(value));
  }
  return h;
}

void Batch::header(Header header) {
  headers_.push_back(std::move(header));
  order_.push_back(Type::header);
}

// An id in the batch's records by position: the record's index, then which
// of its ids.
enum : std::uint32_t { node_id, edge_from, edge_to, id_fields };

// Nodes and edges share one number space: position 7 is record 2 (7 / 3), field 1, so
// edges_[2].from. Nodes take remainder 0 and edges 1 and 2, so their positions do not collide.
const Id& Batch::id_at(std::uint32_t position) const {
  const std::size_t r = position / id_fields;
  switch (position % id_fields) {
    case node_id:
      return nodes_[r].id;
    case edge_from:
      return edges_[r].from;
    default:
      return edges_[r].to;
  }
}

// Replaces a text value by the equal one met earlier in this batch. repeat is given the index a
// new text will have in texts_, so the push_back must follow when it returns false.
void Batch::share_texts(Attrs& attrs) {
  for (auto& item : attrs) {
    Text* t = item.second.held_text();
    if (!t) continue;
    const Text* earlier = nullptr;
    const auto same = [&](std::uint32_t p) {
      if (!(texts_[p] == *t)) return false;
      earlier = &texts_[p];
      return true;
    };
    if (text_seen_.repeat(std::hash<std::string_view>{}(t->view()), std::uint32_t(texts_.size()), same))
      *t = *earlier;
    else
      texts_.push_back(*t);
  }
}

void Batch::node(Node node) {
  // Stored first, so that the position passed to share already resolves through id_at.
  nodes_.push_back(std::move(node));
  const auto at = std::uint32_t(nodes_.size() - 1) * id_fields;
  const auto id_at = [this](std::uint32_t p) -> const Id& { return this->id_at(p); };
  ids_.share(nodes_.back().id, at + node_id, id_at);
  share_texts(nodes_.back().attrs);
  order_.push_back(Type::node);
}

std::size_t Batch::edge(Edge edge) {
  edges_.push_back(std::move(edge));
  const auto at = std::uint32_t(edges_.size() - 1) * id_fields;
  const auto id_at = [this](std::uint32_t p) -> const Id& { return this->id_at(p); };
  ids_.share(edges_.back().from, at + edge_from, id_at);
  ids_.share(edges_.back().to, at + edge_to, id_at);
  share_texts(edges_.back().attrs);
  order_.push_back(Type::edge);
  return edges_.size() - 1;
}

const Edge& Batch::edge_at(std::size_t handle) const { return edges_[handle]; }

// Reckons with one node to three edges: 10 records reserve room for 2 nodes and 8 edges.
void Batch::expect(std::size_t records) {
  nodes_.reserve(nodes_.size() + records / 4);
  edges_.reserve(edges_.size() + records - records / 4);
}

// Replays order_ with one running index per record type. The writer tests for repeats itself; the
// kept marks play no part here.
void Batch::write_to(Writer& to) {
  std::size_t h = 0, n = 0, e = 0;
  for (const Type t : order_) {
    if (t == Type::node)
      to.node(std::move(nodes_[n++]));
    else if (t == Type::edge)
      to.edge(std::move(edges_[e++]));
    else
      to.fact(Fact(std::move(headers_[h++])));
  }
  *this = Batch();
}

// Only a pointer is held, so the string or sink must outlive the writer. The methods branch on
// whether sink_ is set.
Writer::Writer(std::string& out) : out_(&out) {}
Writer::Writer(RecordSink& sink) : sink_(&sink) {}

std::size_t Writer::EdgeKeyHash::operator()(const EdgeKey& key) const noexcept {
  const std::hash<std::string_view> h;
  std::size_t seed = static_cast<std::size_t>(key.kind);
  seed ^= h(key.from.text()) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  seed ^= h(key.to.text()) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  return seed;
}

namespace {

// Which repeat test an edge falls under: without evidence by (kind, from,
// to), with evidence by every part. Nodes are told apart by id.
bool plain_edge(const Edge& e) { return e.ev.empty(); }

bool same_plain(const Edge& x, const Edge& y) { return x.kind == y.kind && x.from == y.from && x.to == y.to; }

}  // namespace

std::uint64_t repeat_digest(const Node& n) { return mix(1, text_hash(n.id.text())); }

// Leaves out a plain edge's attributes and confidence, because same_plain ignores them: two edges
// that count as repeats must share a digest, or mark could send them to different shards.
std::uint64_t repeat_digest(const Edge& e) {
  if (plain_edge(e))
    return mix(mix(mix(2, static_cast<std::uint64_t>(e.kind)), text_hash(e.from.text())), text_hash(e.to.text()));
  return mix(3, edge_digest(e));
}

bool repeats(const Node& earlier, const Node& later) { return earlier.id == later.id; }

bool repeats(const Edge& earlier, const Edge& later) {
  if (plain_edge(earlier) != plain_edge(later)) return false;
  return plain_edge(later) ? same_plain(earlier, later) : earlier == later;
}

namespace {

// shrink_to_fit does nothing without exceptions, as the engine is built.
template <class T>
void fit(std::vector<T>& records) {
  if (records.capacity() == records.size()) return;
  std::vector<T>(std::make_move_iterator(records.begin()), std::make_move_iterator(records.end())).swap(records);
}

}  // namespace

// Ends the filling of a batch. Digests and marks are sized to the records here, so nothing may be
// added afterwards, and mark needs them in place.
void Batch::seal() {
  // The records grew one by one, and a join holds every batch at once: each
  // is cut to its size on the thread that made it.
  fit(nodes_);
  fit(edges_);
  ids_ = Interned();
  texts_ = {};
  text_seen_ = Seen(0);
  node_digests_.resize(nodes_.size());
  for (std::size_t r = 0; r < nodes_.size(); ++r) node_digests_[r] = repeat_digest(nodes_[r]);
  edge_digests_.resize(edges_.size());
  for (std::size_t r = 0; r < edges_.size(); ++r) edge_digests_[r] = repeat_digest(edges_[r]);
  // All records start as kept, and mark clears the char of a repeat. One char each lets different
  // shards mark records of one batch without touching the same memory.
  node_kept_.assign(nodes_.size(), 1);
  edge_kept_.assign(edges_.size(), 1);
}

namespace {
template <class T>
void keep(std::vector<T>& records, const std::vector<char>& kept) {
  // Compacts in place and keeps the order: marks 1, 0, 1 move record 2 to slot 1 and cut the size
  // to 2.
  std::size_t n = 0;
  for (std::size_t r = 0; r < records.size(); ++r)
    if (kept[r]) {
      // Avoids moving a record onto itself, which could leave it empty.
      if (n != r) records[n] = std::move(records[r]);
      ++n;
    }
  records.resize(n);
}
}  // namespace

void Batch::keep_marked() {
  keep(nodes_, node_kept_);
  keep(edges_, edge_kept_);
  // Freed here, on the thread that spread gave the batch.
  node_digests_ = {};
  edge_digests_ = {};
  node_kept_ = {};
  edge_kept_ = {};
  order_ = {};
}

Join::Join(std::vector<Batch>& batches) : batches_(&batches) {}

void Join::in_order(std::size_t count, const std::function<void(std::size_t)>& each) {
  for (std::size_t i = 0; i < count; ++i) each(i);
}

// Equal records have equal digests and so fall in the same shard, which lets each shard be judged
// alone. Run it for each shard from 0 to shards - 1 before write_to; a shard left out keeps its
// repeats.
void Join::mark(std::size_t shard, std::size_t shards) {
  auto& all = *batches_;
  // Tables sized to what falls in this shard: every shard's are alive at
  // once, beside all the records.
  std::size_t node_count = 0, plain_count = 0, whole_count = 0;
  // These number the records of all batches in one run, so that a 32-bit position is enough to
  // find a record again.
  Positions node_at, edge_at;
  for (const Batch& batch : all) {
    node_at.add(batch.nodes_.size());
    edge_at.add(batch.edges_.size());
    for (const std::uint64_t d : batch.node_digests_) node_count += shard_of(d, shards) == shard;
    for (std::size_t r = 0; r < batch.edges_.size(); ++r)
      if (shard_of(batch.edge_digests_[r], shards) == shard) ++(plain_edge(batch.edges_[r]) ? plain_count : whole_count);
  }
  Seen nodes(node_count), plain(plain_count), whole(whole_count);
  const auto node_of = [&](std::uint32_t position) -> const Node& {
    const auto [b, r] = node_at.of(position);
    return all[b].nodes_[r];
  };
  const auto edge_of = [&](std::uint32_t position) -> const Edge& {
    const auto [b, r] = edge_at.of(position);
    return all[b].edges_[r];
  };
  // Batches and their records are walked in order, so the earliest of equal records stays and the
  // later ones lose their mark.
  for (std::uint32_t b = 0; b < all.size(); ++b) {
    Batch& batch = all[b];
    for (std::uint32_t r = 0; r < batch.nodes_.size(); ++r) {
      const std::uint64_t d = batch.node_digests_[r];
      if (shard_of(d, shards) != shard) continue;
      const Node& n = batch.nodes_[r];
      const auto same = [&](std::uint32_t p) { return node_of(p).id == n.id; };
      if (nodes.repeat(d, node_at.at(b, r), same)) batch.node_kept_[r] = 0;
    }
    for (std::uint32_t r = 0; r < batch.edges_.size(); ++r) {
      const std::uint64_t d = batch.edge_digests_[r];
      if (shard_of(d, shards) != shard) continue;
      const Edge& e = batch.edges_[r];
      const std::uint32_t p = edge_at.at(b, r);
      bool repeat = false;
      if (plain_edge(e))
        repeat = plain.repeat(d, p, [&](std::uint32_t p2) { return same_plain(edge_of(p2), e); });
      else
        repeat = whole.repeat(d, p, [&](std::uint32_t p2) { return edge_of(p2) == e; });
      if (repeat) batch.edge_kept_[r] = 0;
    }
  }
}

void Join::write_to(Writer& to, const Spread& spread) {
  auto& all = *batches_;
  // The marks cover only repeats among the batches. A writer that already took nodes or edges must
  // test against those too, and a text writer tests as it writes, so both get the records through
  // Writer's own methods.
  const bool fresh = to.sink_ && to.nodes_ == 0 && to.edges_ == 0;
  if (!fresh) {
    std::size_t records = 0;
    for (const Batch& batch : all) records += batch.size();
    to.expect(records);
    for (Batch& batch : all) batch.write_to(to);
    return;
  }
  // Where each batch's kept records start among all kept.
  std::vector<std::size_t> node_at(all.size() + 1, 0), edge_at(all.size() + 1, 0);
  bool headers = false;
  for (std::size_t b = 0; b < all.size(); ++b) {
    // Running sums: batches that keep 3 and 2 nodes give 0, 3, 5, and the last entry is the total.
    node_at[b + 1] = node_at[b] + std::size_t(std::ranges::count(all[b].node_kept_, 1));
    edge_at[b + 1] = edge_at[b] + std::size_t(std::ranges::count(all[b].edge_kept_, 1));
    headers = headers || !all[b].headers_.empty();
  }
  to.nodes_ += node_at.back();
  to.edges_ += edge_at.back();
  // A block carries only nodes and edges, so a header in any batch forces the record by record
  // path, where order_ places it.
  if (!headers && to.sink_->takes_blocks()) {
    // The calls may run in any order, as each touches only its own batch, but spread must return
    // only when all are done: the loop below moves the records out in batch order.
    spread(all.size(), [&](std::size_t b) { all[b].keep_marked(); });
    for (Batch& batch : all) {
      to.sink_->block(std::move(batch.nodes_), std::move(batch.edges_));
      batch = Batch();
    }
    return;
  }
  to.sink_->expect(node_at.back() + edge_at.back());
  for (Batch& batch : all) {
    std::size_t h = 0, n = 0, e = 0;
    for (const Batch::Type t : batch.order_) {
      if (t == Batch::Type::node) {
        // n counts dropped nodes too, since order_ and the marks refer to the vectors before
        // compaction.
        if (batch.node_kept_[n]) to.sink_->node(std::move(batch.nodes_[n]));
        ++n;
      } else if (t == Batch::Type::edge) {
        if (batch.edge_kept_[e]) to.sink_->edge(std::move(batch.edges_[e]));
        ++e;
      } else {
        to.sink_->header(std::move(batch.headers_[h++]));
      }
    }
    batch = Batch();
  }
}

// Makes no repeat test and counts nothing, even for a node or an edge.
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
  const auto same = [&](std::uint32_t at) { return node_ids_[at] == node.id; };
  if (node_seen_.repeat(repeat_digest(node), std::uint32_t(node_ids_.size()), same)) return;
  // Takes the index just given to repeat, and is copied before node is moved away.
  node_ids_.push_back(node.id);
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
    // Offsets stay valid when out_ moves its text as it grows. Different lines can share a digest,
    // so the text decides.
    const auto [offset, size] = it->second;
    if (offset <= written.size() && written.substr(offset, size) == line) return true;
  }
  return false;
}

void Writer::edge(Edge edge) {
  if (!edge.ev.empty()) return edge_with_evidence(std::move(edge));
  if (sink_) {
    // Known by the sink's handle, so that no key is copied out of the edge.
    const auto same = [&](std::uint32_t handle) { return same_plain(sink_->edge_at(handle), edge); };
    // The last callback runs only for a new edge and yields the handle the table stores. It moves
    // the edge away, after the digest and the comparisons have read it.
    if (sink_plain_.repeat_or_place(repeat_digest(edge), same, [&] { return sink_->edge(std::move(edge)); })) return;
    ++edges_;
    return;
  }
  // The key has no attributes or confidence, so the first edge of a kind between two ends wins.
  if (!edge_keys_.insert(EdgeKey{edge.kind, edge.from, edge.to}).second) return;
  ++edges_;
  append_line(*out_, edge);
  *out_ += '\n';
}

void Writer::edge_with_evidence(Edge edge) {
  if (sink_) {
    const auto same = [&](std::uint32_t handle) { return sink_->edge_at(handle) == edge; };
    if (sink_edges_.repeat_or_place(edge_digest(edge), same, [&] { return sink_->edge(std::move(edge)); })) return;
    ++edges_;
    return;
  }
  // Written in place, and taken back when an earlier line says the same.
  const std::size_t start = out_->size();
  append_line(*out_, edge);
  // Taken before the line feed is added, so stored sizes leave it out. The view must be used
  // before out_ grows again.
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
