#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "jeq_schema/line.hpp"
#include "jeq_schema/seen.hpp"
#include "jeq_store/facts.hpp"

namespace jeq_store::facts {
namespace {

using jeq_schema::Value;

// Compacts `items` in place, block by block, to the first of each set of
// items that are the same, keeping their order. The table holds positions
// of kept items, so no key is copied out of them.
template <class T, class Hash, class Same>
void keep_first(Records<T>& items, Hash hash, Same same) {
  jeq_schema::Seen seen(items.size());
  auto& blocks = items.blocks();
  jeq_schema::Positions positions;
  for (const auto& block : blocks) positions.add(block.size());
  for (std::uint32_t b = 0; b < blocks.size(); ++b) {
    auto& block = blocks[b];
    std::uint32_t kept = 0;
    for (std::size_t i = 0; i < block.size(); ++i) {
      // Noted at `kept`, where the item goes if it is the first of its kind.
      const auto earlier = [&](std::uint32_t p) {
        const auto [b2, at] = positions.of(p);
        return same(blocks[b2][at], block[i]);
      };
      if (seen.repeat(hash(block[i]), positions.at(b, kept), earlier)) continue;
      if (kept != i) block[kept] = std::move(block[i]);
      ++kept;
    }
    block.resize(kept);
  }
  items.recount();
}

std::string text_of(const Value& value) {
  std::string out;
  jeq_schema::append_json_value(out, value);
  return out;
}

// Two attribute values written the same. Values of one flat type are equal
// exactly when their texts are; others (a real against an integer, say) are
// compared as written.
bool written_alike(const Value& a, const Value& b) {
  const bool flat = a.is_string() || a.is_boolean() || a.is_number_integer();
  if (a.type() == b.type() && flat) return a == b;
  return text_of(a) == text_of(b);
}

// Two edges whose record lines are the same text: every part equal, the
// attribute values as written.
bool same_line(const jeq_schema::Edge& a, const jeq_schema::Edge& b) {
  if (a.kind != b.kind || a.confidence != b.confidence || a.from != b.from || a.to != b.to || a.ev != b.ev) return false;
  if (a.attrs.size() != b.attrs.size()) return false;
  for (auto i = a.attrs.begin(), j = b.attrs.begin(); i != a.attrs.end(); ++i, ++j)
    if (i->first != j->first || !written_alike(i->second, j->second)) return false;
  return true;
}

std::uint64_t mixed(std::uint64_t seed, std::uint64_t h) {
  return seed ^ (h + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

// Over parts that `same_line` compares exactly.
std::size_t edge_hash(const jeq_schema::Edge& e) {
  const std::hash<std::string_view> text;
  std::uint64_t h = mixed(text(e.from.text()), text(e.to.text()));
  h = mixed(h, std::uint64_t(e.kind));
  for (const auto& ev : e.ev) h = mixed(mixed(h, text(ev.file.view())), (std::uint64_t(ev.line.first) << 32) | ev.line.second);
  return std::size_t(h ^ (h >> 32));
}

}  // namespace

void Stream::dedupe() {
  keep_first(
      nodes, [](const jeq_schema::Node& n) { return std::hash<std::string_view>{}(n.id.text()); },
      [](const jeq_schema::Node& a, const jeq_schema::Node& b) { return a.id.text() == b.id.text(); });
  // Edges are the same when their whole record lines are, so edges that
  // differ only in evidence or attributes both stay, unlike in the writer.
  keep_first(edges, edge_hash, same_line);
}

}  // namespace jeq_store::facts
