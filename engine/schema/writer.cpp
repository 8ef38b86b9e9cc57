#include "jeq_schema/writer.hpp"

#include "jeq_schema/digest.hpp"
#include "jeq_schema/line.hpp"

namespace jeq_schema {

Writer::Writer(std::string& out) : out_(&out) {}

std::size_t Writer::EdgeKeyHash::operator()(const EdgeKey& key) const noexcept {
  const std::hash<std::string> h;
  std::size_t seed = static_cast<std::size_t>(key.kind);
  seed ^= h(key.from.text) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  seed ^= h(key.to.text) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  return seed;
}

void Writer::fact(const Fact& record) {
  append_line(*out_, record);
  *out_ += '\n';
}

void Writer::node(Node node) {
  if (!node_ids_.insert(node.id).second) return;
  ++nodes_;
  fact(Fact(std::move(node)));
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
  if (edge.ev.empty()) {
    if (!edge_keys_.insert(EdgeKey{edge.kind, edge.from, edge.to}).second) return;
    ++edges_;
    fact(Fact(std::move(edge)));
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
