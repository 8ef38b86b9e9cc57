#include <algorithm>
#include <variant>

#include "jeq_store/facts.hpp"

namespace jeq_store::facts {
namespace {

bool blank(std::string_view line) {
  // Only ASCII white space is checked here: a line of other white space is
  // not JSON either, so it is skipped all the same.
  return line.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos;
}

// Lines that begin as the writer begins nodes and edges; others are read
// all the same and only grow the vectors as they come.
struct Counted {
  std::size_t nodes = 0, edges = 0;
};
Counted count(std::string_view text) {
  constexpr std::string_view node = R"({"t":"node")", edge = R"({"t":"edge")";
  Counted n;
  for (std::size_t at = 0; at < text.size();) {
    const std::string_view rest = text.substr(at);
    n.nodes += rest.starts_with(node);
    n.edges += rest.starts_with(edge);
    const auto nl = text.find('\n', at);
    if (nl == std::string_view::npos) break;
    at = nl + 1;
  }
  return n;
}

}  // namespace

Stream Stream::from_ndjson(std::string_view text) {
  Stream stream;
  stream.add_ndjson(text);
  return stream;
}

void Stream::add_ndjson(std::string_view text) {
  const Counted n = count(text);
  nodes.reserve_more(n.nodes);
  edges.reserve_more(n.edges);
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (blank(line)) continue;
    if (auto fact = read_record(line)) add(std::move(*fact));
  }
}

void Stream::add(jeq_schema::Fact fact) {
  if (auto* node = std::get_if<jeq_schema::Node>(&fact.record)) {
    nodes.push_back(std::move(*node));
  } else if (auto* edge = std::get_if<jeq_schema::Edge>(&fact.record)) {
    edges.push_back(std::move(*edge));
  } else {
    auto& header = std::get<jeq_schema::Header>(fact.record);
    schema = std::move(header.schema);
    root = std::move(header.root);
  }
}

}  // namespace jeq_store::facts
