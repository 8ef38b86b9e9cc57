#include "frame.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <utility>

namespace jeq_score::metrics {
namespace {

using jeq_schema::EdgeKind;
using jeq_schema::NodeKind;

std::string_view text_of(const jeq_schema::Attrs& attrs, std::string_view name) {
  const auto it = attrs.find(name);
  if (it == attrs.end() || !it->second.is_string()) return {};
  return it->second.text();
}

bool excluded(std::string_view path, const std::vector<std::string>& exclude) {
  return std::ranges::any_of(exclude, [&](const std::string& prefix) { return path.starts_with(prefix); });
}

}  // namespace

std::string_view attr(const jeq_schema::Node& node, std::string_view name) { return text_of(node.attrs, name); }
std::string_view attr(const jeq_schema::Edge& edge, std::string_view name) { return text_of(edge.attrs, name); }

bool is_test(const jeq_schema::Attrs& attrs) { return text_of(attrs, "role") == "test"; }

bool is_bool(const jeq_schema::Attrs& attrs, std::string_view name, bool value) {
  const auto it = attrs.find(name);
  return it != attrs.end() && it->second.is_boolean() && it->second.get<bool>() == value;
}

std::uint64_t count_attr(const jeq_schema::Attrs& attrs, std::string_view name) {
  const auto it = attrs.find(name);
  if (it == attrs.end()) return 0;
  if (it->second.is_number_unsigned()) return it->second.get<std::uint64_t>();
  if (it->second.is_number_integer() && it->second.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(it->second.get<std::int64_t>());
  return 0;
}

bool has_attr(const jeq_schema::Attrs& attrs, std::string_view name) { return attrs.contains(name); }

bool contains_any(std::string_view text, std::span<const std::string_view> needles) {
  return std::ranges::any_of(needles, [&](std::string_view n) { return text.find(n) != std::string_view::npos; });
}

bool starts_with_any(std::string_view text, std::span<const std::string_view> prefixes) {
  return std::ranges::any_of(prefixes, [&](std::string_view p) { return text.starts_with(p); });
}

bool is_one_of(std::string_view text, std::span<const std::string_view> options) {
  return std::ranges::find(options, text) != options.end();
}

std::string_view strip_all(std::string_view text, std::string_view prefix) {
  if (prefix.empty()) return text;
  while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
  return text;
}

Finding finding(std::string&& what, const jeq_schema::Edge& edge) {
  Finding f;
  f.what = std::move(what);
  if (!edge.ev.empty()) {
    const auto& ev = edge.ev.front();
    f.file = ev.file;
    f.line = ev.line.first;
    f.col = ev.col;
  }
  return f;
}

Finding finding(std::string_view what, const jeq_schema::Edge& edge) { return finding(std::string(what), edge); }

std::optional<std::string_view> package_of(std::string_view id) {
  if (!id.starts_with("sym:")) return std::nullopt;
  id.remove_prefix(4);
  return id.substr(0, id.find("::"));
}

Measure density(const Frame& frame, std::vector<Finding> findings) {
  const double value = static_cast<double>(findings.size()) / frame.scale;
  return Measure{std::move(findings), value};
}

double share(double numerator, double denominator) { return denominator == 0 ? 0 : numerator / denominator; }

void spread_over(const Spread& spread, std::size_t count, const std::function<void(std::size_t)>& each) {
  if (spread) {
    spread(count, each);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) each(i);
}

Frame::Frame(const jeq_store::facts::Stream& stream, const config::Config& config, const Spread& spread)
    : stream(stream), config(config) {
  // The file tables, the symbols' files and each block's edges sorted by
  // kind, a block per call, side by side.
  const auto& edge_blocks = stream.edges.blocks();
  blocks.resize(edge_blocks.size());
  constexpr std::size_t whole = 2;
  spread_over(spread, edge_blocks.size() + whole, [&](std::size_t task) {
    if (task == 0) {
      files();
      return;
    }
    if (task == 1) {
      for (const auto& block : edge_blocks)
        for (const auto& edge : block)
          if (edge.kind == EdgeKind::Contains && edge.from.text().starts_with("file:") && edge.to.text().starts_with("sym:"))
            symbol_files.insert_or_assign(edge.to.text(), edge.from.text());
      return;
    }
    auto& by_kind = blocks[task - whole];
    for (const auto& edge : edge_blocks[task - whole])
      if (const auto k = std::size_t(edge.kind); k < by_kind.size()) by_kind[k].push_back(&edge);
  });
}

void Frame::files() {
  for (const auto& node : stream.nodes)
    if (node.kind == NodeKind::File && is_test(node.attrs)) test_files.insert(node.id.text());

  for (const auto& node : stream.nodes) {
    if (node.kind != NodeKind::File || test_files.contains(node.id.text())) continue;
    const auto path = attr(node, "path");
    if (excluded(path, config.exclude)) continue;
    const auto count = count_attr(node.attrs, "lines");
    lines += count;
    measured_files.emplace_back(path, count);
  }
  std::ranges::stable_sort(measured_files, std::greater<>{}, &std::pair<std::string_view, std::uint64_t>::second);
  scale = std::max(static_cast<double>(lines) / 10000.0, 0.05);
}

bool Frame::in_test_file(std::string_view symbol) const {
  const auto it = symbol_files.find(symbol);
  return it != symbol_files.end() && test_files.contains(it->second);
}

Metrics Metrics::compute(const jeq_store::facts::Stream& stream, const config::Config& config, const Spread& spread) {
  const Frame frame(stream, config, spread);
  std::vector<Part> parts;
  for (const auto family : {quality_parts, containment_parts, security_parts, legibility_parts, modularity_parts})
    std::ranges::copy(family(), std::back_inserter(parts));
  // The parts apart, each into its own slot.
  std::vector<Measures> measured(parts.size());
  spread_over(spread, parts.size(), [&](std::size_t i) { parts[i](frame, measured[i]); });
  Metrics m;
  m.scale = frame.scale;
  m.lines = frame.lines;
  for (auto& part : measured) m.measures.merge(part);
  m.locate(frame, spread);
  return m;
}

const Measure* Metrics::get(std::string_view rule) const {
  const auto it = measures.find(rule);
  return it == measures.end() ? nullptr : &it->second;
}

void Metrics::locate(const Frame& frame, const Spread& spread) {
  std::unordered_map<std::string_view, std::vector<Finding*>> findings_of;
  for (auto& [id, measure] : measures)
    for (auto& f : measure.findings)
      if (f.line != 0) findings_of[f.file].push_back(&f);
  if (findings_of.empty()) return;

  // Only the symbols of files with findings are looked up: the contains
  // edges into those files, in stream order, then the symbols they name.
  // Each pass over the stream reads a block per call and its results are
  // joined in block order, so that the outcome is the serial one.
  struct Symbol {
    std::string_view name, kind;
  };
  struct Extent {
    std::string_view symbol;
    std::uint32_t from, to;
  };
  struct Placed {
    std::string_view file;
    Extent extent;
  };
  std::vector<std::vector<Placed>> placed_in(frame.blocks.size());
  spread_over(spread, frame.blocks.size(), [&](std::size_t b) {
    for (const jeq_schema::Edge* edge : frame.blocks[b][std::size_t(EdgeKind::Contains)]) {
      if (edge->ev.empty()) continue;
      const auto& ev = edge->ev.front();
      if (ev.line.first == 0 || !findings_of.contains(ev.file.view())) continue;
      placed_in[b].push_back({ev.file.view(), {edge->to.text(), ev.line.first, std::max(ev.line.second, ev.line.first)}});
    }
  });
  std::unordered_map<std::string_view, std::vector<Extent>> file_items;
  std::unordered_map<std::string_view, std::optional<Symbol>> symbol_table;
  std::size_t placed = 0;
  for (const auto& block : placed_in) placed += block.size();
  symbol_table.reserve(placed);
  for (const auto& block : placed_in)
    for (const auto& [file, extent] : block) {
      file_items[file].push_back(extent);
      symbol_table.try_emplace(extent.symbol);
    }

  // Of two symbol nodes of one id the later names it.
  const auto& node_blocks = frame.stream.nodes.blocks();
  std::vector<std::vector<std::pair<std::optional<Symbol>*, Symbol>>> named_in(node_blocks.size());
  spread_over(spread, node_blocks.size(), [&](std::size_t b) {
    for (const auto& node : node_blocks[b]) {
      if (node.kind != NodeKind::Symbol) continue;
      const auto symbol = symbol_table.find(node.id.text());
      if (symbol == symbol_table.end()) continue;
      const auto name = node.attrs.find("name");
      if (name == node.attrs.end() || !name->second.is_string()) continue;
      const auto kind = node.attrs.find("lang:kind");
      const bool has_kind = kind != node.attrs.end() && kind->second.is_string();
      named_in[b].emplace_back(&symbol->second,
                               Symbol{name->second.text(), has_kind ? kind->second.text() : std::string_view("item")});
    }
  });
  for (const auto& block : named_in)
    for (const auto& [slot, symbol] : block) *slot = symbol;

  // Each file's items are matched to its finding lines smallest item first,
  // each line taken by the first item that covers it, so a file of many items
  // and many findings costs no more than sorting both. Files apart, a file
  // per call: each writes only its own findings.
  std::vector<std::pair<std::vector<Finding*>*, std::vector<Extent>*>> files;
  for (auto& [file, found] : findings_of)
    if (const auto placed = file_items.find(file); placed != file_items.end())
      files.emplace_back(&found, &placed->second);
  spread_over(spread, files.size(), [&](std::size_t n) {
    std::vector<Finding*>& found = *files[n].first;
    std::vector<Extent>& items = *files[n].second;
    // Items whose symbol has no text name are none.
    std::erase_if(items, [&](const Extent& e) { return !symbol_table.at(e.symbol); });
    std::vector<std::uint32_t> lines;
    lines.reserve(found.size());
    for (const Finding* f : found) lines.push_back(f->line);
    std::ranges::sort(lines);
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());

    std::vector<std::size_t> order(items.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Of items of equal extent the earlier in the list wins.
    std::ranges::stable_sort(order, {}, [&items](std::size_t i) { return items[i].to - items[i].from; });

    constexpr std::size_t none = SIZE_MAX;
    std::vector<std::size_t> best(lines.size(), none);
    std::vector<std::size_t> next_open(lines.size() + 1);  // the first line at or after i still without an item
    for (std::size_t i = 0; i < next_open.size(); ++i) next_open[i] = i;
    const auto open_from = [&next_open](std::size_t i) {
      std::size_t root = i;
      while (next_open[root] != root) root = next_open[root];
      while (next_open[i] != root) i = std::exchange(next_open[i], root);
      return root;
    };
    for (const std::size_t k : order) {
      const Extent& e = items[k];
      auto i = open_from(static_cast<std::size_t>(std::ranges::lower_bound(lines, e.from) - lines.begin()));
      for (; i < lines.size() && lines[i] <= e.to; i = open_from(i + 1)) {
        best[i] = k;
        next_open[i] = i + 1;
      }
    }
    for (Finding* f : found) {
      const auto at = static_cast<std::size_t>(std::ranges::lower_bound(lines, f->line) - lines.begin());
      if (best[at] == none) continue;
      const Extent& e = items[best[at]];
      const Symbol& symbol = *symbol_table.at(e.symbol);
      f->item = Item{std::string(symbol.name), std::string(symbol.kind), e.from, e.to};
    }
  });
}

}  // namespace jeq_score::metrics
