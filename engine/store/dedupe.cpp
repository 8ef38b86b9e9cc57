#include <string>
#include <unordered_set>

#include "jeq_schema/line.hpp"
#include "jeq_store/facts.hpp"

namespace jeq_store::facts {
namespace {

template <class T, class Key>
void keep_first(std::vector<T>& items, Key key) {
  std::unordered_set<std::string> seen;
  seen.reserve(items.size());
  std::size_t kept = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!seen.insert(key(items[i])).second) continue;
    if (kept != i) items[kept] = std::move(items[i]);
    ++kept;
  }
  items.resize(kept);
}

}  // namespace

void Stream::dedupe() {
  keep_first(nodes, [](const jeq_schema::Node& node) { return node.id.text; });
  // The whole record line is the key, so edges that differ only in evidence
  // or attributes both stay, unlike in the writer.
  keep_first(edges, [](const jeq_schema::Edge& edge) {
    std::string line;
    jeq_schema::append_line(line, edge);
    return line;
  });
}

}  // namespace jeq_store::facts
