#include "jeq_schema/writer.hpp"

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
