#include <variant>

#include "jeq_store/facts.hpp"

namespace jeq_store::facts {
namespace {

bool blank(std::string_view line) {
  // Only ASCII white space is checked here: a line of other white space is
  // not JSON either, so it is skipped all the same.
  return line.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos;
}

}  // namespace

Stream Stream::from_ndjson(std::string_view text) {
  Stream stream;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (blank(line)) continue;
    if (auto fact = read_record(line)) stream.add(std::move(*fact));
  }
  return stream;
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
