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

// How many ways a table filled a part per call is split by its keys' hashes:
// a power of two, so that a key's part is its hash's low bits.
constexpr std::size_t most_parts = 16;
std::size_t table_parts(const Spread& spread) { return spread ? most_parts : 1; }

// A text with its hash, worked out once: a table part's keys are looked up
// many times over.
struct Keyed {
  std::size_t hash;
  std::string_view text;
  bool operator==(const Keyed& other) const { return text == other.text; }
};

struct ByHash {
  std::size_t operator()(const Keyed& key) const { return key.hash; }
};

template <class V>
using KeyedMap = std::unordered_map<Keyed, V, ByHash>;

// One block's entries of one kind grouped by the table part their key falls
// in, each part's in stream order: a part's pass reads only its own.
template <class T>
struct Split {
  std::vector<T> entries;
  std::array<std::uint32_t, most_parts + 1> starts{};  // part p holds [starts[p], starts[p + 1])

  // The entries entry(0) to entry(count - 1), counted by part, then placed: a
  // block's split costs one array.
  template <class Entry, class Hash>
  Split(std::size_t count, std::size_t parts, const Entry& entry, const Hash& hash_of) {
    const auto part_of = [&](std::size_t i) { return std::size_t(hash_of(i) & (parts - 1)); };
    for (std::size_t i = 0; i < count; ++i) ++starts[part_of(i) + 1];
    for (std::size_t p = 0; p < parts; ++p) starts[p + 1] += starts[p];
    auto at = starts;
    entries.resize(count);
    for (std::size_t i = 0; i < count; ++i) entries[at[part_of(i)]++] = entry(i);
  }
  Split() = default;
  std::span<const T> part(std::size_t p) const {
    return std::span<const T>(entries).subspan(starts[p], starts[p + 1] - starts[p]);
  }
};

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
    : stream(stream), config(config), test_symbols(table_parts(spread)) {
  // The file tables and each block's edges sorted by kind, with its edges
  // from files to symbols, a block per call, side by side.
  const auto& edge_blocks = stream.edges.blocks();
  blocks.resize(edge_blocks.size());
  struct Owned {
    std::size_t hash;
    std::string_view symbol, file;
  };
  std::vector<Split<Owned>> owned_in(edge_blocks.size());
  const std::hash<std::string_view> hash;
  spread_over(spread, edge_blocks.size() + 1, [&](std::size_t task) {
    if (task == 0) {
      files();
      return;
    }
    const auto& edges = edge_blocks[task - 1];
    auto& by_kind = blocks[task - 1];
    by_kind.edges = &edges;
    // Counted first, so that the positions fill a run of exactly their size.
    auto& starts = by_kind.starts;
    for (const auto& edge : edges)
      if (const auto k = std::size_t(edge.kind); k < Frame::ByKind::kinds) ++starts[k + 1];
    for (std::size_t k = 1; k < starts.size(); ++k) starts[k] += starts[k - 1];
    by_kind.order.resize(starts.back());
    auto next = starts;
    std::vector<Owned> owned;
    for (std::uint32_t at = 0; at < edges.size(); ++at) {
      const auto& edge = edges[at];
      if (const auto k = std::size_t(edge.kind); k < Frame::ByKind::kinds) by_kind.order[next[k]++] = at;
      if (edge.kind == EdgeKind::Contains && edge.from.text().starts_with("file:") && edge.to.text().starts_with("sym:"))
        owned.push_back({hash(edge.to.text()), edge.to.text(), edge.from.text()});
    }
    owned_in[task - 1] = Split<Owned>(
        owned.size(), test_symbols.size(), [&](std::size_t i) { return owned[i]; },
        [&](std::size_t i) { return owned[i].hash; });
  });
  // The symbols' files split by the symbol's hash, a part per call, each
  // filled in stream order: the later edge of one symbol wins. Only those
  // in test files are kept, few beside the rest.
  spread_over(spread, test_symbols.size(), [&](std::size_t part) {
    std::unordered_map<std::string_view, std::string_view> file_of;
    for (const auto& block : owned_in)
      for (const auto& [h, symbol, file] : block.part(part)) file_of.insert_or_assign(symbol, file);
    for (const auto& [symbol, file] : file_of)
      if (test_files.contains(file)) test_symbols[part].insert(symbol);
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
  return test_symbols[std::hash<std::string_view>{}(symbol) & (test_symbols.size() - 1)].contains(symbol);
}

// What locate reads of the stream whatever the findings: per block its
// contains edges that have a line and its named symbols, with the hashes of
// their keys, split by table part.
struct Places {
  struct Symbol {
    std::string_view name, kind;
  };
  struct Extent {
    Keyed symbol;
    std::uint32_t from, to;
  };
  struct Placed {
    Keyed file;
    Extent extent;
  };
  struct Named {
    Keyed id;
    Symbol symbol;
  };
  struct Block {
    Split<Placed> by_file;
    Split<std::uint32_t> by_symbol;  // indices into by_file.entries, split by their symbol's part
  };
  std::size_t parts;
  std::vector<Block> placed_in;        // per edge block
  std::vector<Split<Named>> named_in;  // per node block

  Places(const Frame& frame, std::size_t parts)
      : parts(parts), placed_in(frame.blocks.size()), named_in(frame.stream.nodes.blocks().size()) {}
  std::size_t tasks() const { return placed_in.size() + named_in.size(); }
  // One block's share; the tasks apart write apart.
  void gather(const Frame& frame, std::size_t task);
};

Metrics Metrics::compute(const jeq_store::facts::Stream& stream, const config::Config& config, const Spread& spread) {
  Frame frame(stream, config, spread);
  std::vector<Part> parts;
  for (const auto family : {quality_parts, containment_parts, security_parts, legibility_parts, modularity_parts})
    std::ranges::copy(family(), std::back_inserter(parts));
  // The parts apart, each into its own slot, and beside them what locate
  // reads of the stream: it fills the threads the longest part leaves idle.
  std::vector<Measures> measured(parts.size());
  Places places(frame, table_parts(spread));
  spread_over(spread, parts.size() + places.tasks(), [&](std::size_t i) {
    if (i < parts.size())
      parts[i](frame, measured[i]);
    else
      places.gather(frame, i - parts.size());
  });
  Metrics m;
  m.scale = frame.scale;
  m.lines = frame.lines;
  for (auto& part : measured) m.measures.merge(part);
  m.locate(places, spread);
  // The frame's tables freed a block or a part per call, as locate's are.
  spread_over(spread, frame.blocks.size() + frame.test_symbols.size(), [&](std::size_t task) {
    if (task < frame.blocks.size()) {
      [[maybe_unused]] const auto block = std::move(frame.blocks[task]);
    } else {
      [[maybe_unused]] const auto part = std::move(frame.test_symbols[task - frame.blocks.size()]);
    }
  });
  return m;
}

const Measure* Metrics::get(std::string_view rule) const {
  const auto it = measures.find(rule);
  return it == measures.end() ? nullptr : &it->second;
}

void Places::gather(const Frame& frame, std::size_t task) {
  const auto keyed = [](std::string_view text) { return Keyed{std::hash<std::string_view>{}(text), text}; };
  if (task < placed_in.size()) {
    const auto& kinds = frame.blocks[task];
    const auto contains = kinds.of(EdgeKind::Contains);
    std::vector<Placed> placed;
    placed.reserve(contains.size());
    // A block's edges mostly come from one file: its path is hashed once.
    Keyed file{0, {}};
    for (const std::uint32_t at : contains) {
      const auto& edge = kinds.at(at);
      if (edge.ev.empty()) continue;
      const auto& ev = edge.ev.front();
      if (ev.line.first == 0) continue;
      if (placed.empty() || ev.file.view() != file.text) file = keyed(ev.file.view());
      placed.push_back({file, {keyed(edge.to.text()), ev.line.first, std::max(ev.line.second, ev.line.first)}});
    }
    Block& block = placed_in[task];
    block.by_file = Split<Placed>(
        placed.size(), parts, [&](std::size_t i) { return placed[i]; }, [&](std::size_t i) { return placed[i].file.hash; });
    block.by_symbol = Split<std::uint32_t>(
        placed.size(), parts, [](std::size_t i) { return std::uint32_t(i); },
        [&](std::size_t i) { return block.by_file.entries[i].extent.symbol.hash; });
    return;
  }
  const std::size_t b = task - placed_in.size();
  std::vector<Named> named;
  for (const auto& node : frame.stream.nodes.blocks()[b]) {
    if (node.kind != NodeKind::Symbol) continue;
    const auto name = node.attrs.find("name");
    if (name == node.attrs.end() || !name->second.is_string()) continue;
    const auto kind = node.attrs.find("lang:kind");
    const bool has_kind = kind != node.attrs.end() && kind->second.is_string();
    named.push_back({keyed(node.id.text()),
                     {name->second.text(), has_kind ? kind->second.text() : std::string_view("item")}});
  }
  named_in[b] = Split<Named>(
      named.size(), parts, [&](std::size_t i) { return named[i]; }, [&](std::size_t i) { return named[i].id.hash; });
}

void Metrics::locate(const Places& places, const Spread& spread) {
  using Symbol = Places::Symbol;
  using Extent = Places::Extent;
  KeyedMap<std::vector<Finding*>> findings_of;
  for (auto& [id, measure] : measures)
    for (auto& f : measure.findings)
      if (f.line != 0) findings_of[Keyed{std::hash<std::string_view>{}(f.file), f.file}].push_back(&f);
  if (findings_of.empty()) return;

  // Only the symbols of files with findings are looked up: the contains
  // edges into those files, in stream order, then the symbols they name.
  // The tables are split by the hashes of their keys, a part per call, each
  // filled from the blocks in stream order, so that the outcome is the
  // serial one.
  const std::size_t parts = places.parts;
  const auto part_of = [parts](const Keyed& key) { return key.hash & (parts - 1); };
  std::vector<KeyedMap<std::vector<Extent>>> file_items(parts);
  std::vector<KeyedMap<std::optional<Symbol>>> symbol_table(parts);
  spread_over(spread, parts, [&](std::size_t part) {
    auto& items = file_items[part];
    auto& table = symbol_table[part];
    for (const auto& block : places.placed_in) {
      for (const auto& placed : block.by_file.part(part))
        if (findings_of.contains(placed.file)) items[placed.file].push_back(placed.extent);
      // The order a part's symbols are added in makes no difference to it.
      for (const std::uint32_t i : block.by_symbol.part(part))
        if (const auto& placed = block.by_file.entries[i]; findings_of.contains(placed.file))
          table.try_emplace(placed.extent.symbol);
    }
    // Of two symbol nodes of one id the later names it.
    for (const auto& block : places.named_in)
      for (const auto& named : block.part(part))
        if (const auto it = table.find(named.id); it != table.end()) it->second = named.symbol;
  });
  const auto symbol_of = [&](const Keyed& id) -> const std::optional<Symbol>& {
    return symbol_table[part_of(id)].at(id);
  };

  // Each file's items are matched to its finding lines smallest item first,
  // each line taken by the first item that covers it, so a file of many items
  // and many findings costs no more than sorting both. Files apart, a file
  // per call: each writes only its own findings.
  std::vector<std::pair<std::vector<Finding*>*, std::vector<Extent>*>> files;
  for (auto& [file, found] : findings_of) {
    auto& items = file_items[part_of(file)];
    if (const auto placed = items.find(file); placed != items.end()) files.emplace_back(&found, &placed->second);
  }
  spread_over(spread, files.size(), [&](std::size_t n) {
    std::vector<Finding*>& found = *files[n].first;
    std::vector<Extent>& items = *files[n].second;
    // Items whose symbol has no text name are none.
    std::erase_if(items, [&](const Extent& e) { return !symbol_of(e.symbol); });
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
      const Symbol& symbol = *symbol_of(e.symbol);
      f->item = Item{std::string(symbol.name), std::string(symbol.kind), e.from, e.to};
    }
  });
  // The tables' many small nodes freed a part per call.
  spread_over(spread, parts, [&](std::size_t part) {
    [[maybe_unused]] const auto items = std::move(file_items[part]);
    [[maybe_unused]] const auto table = std::move(symbol_table[part]);
  });
}

}  // namespace jeq_score::metrics
