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

std::size_t table_parts(const Spread& spread) { return spread ? most_parts : 1; }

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

Found found(std::string&& what, const jeq_schema::Edge& edge) {
  Found f{std::move(what), {}};
  if (!edge.ev.empty()) {
    const auto& ev = edge.ev.front();
    f.file = ev.file.view();
    f.line = ev.line.first;
    f.col = ev.col;
  }
  return f;
}

Found found(std::string_view what, const jeq_schema::Edge& edge) { return found(std::string(what), edge); }

Finding Found::finding() const {
  Finding f;
  f.what = what;
  f.file = std::string(file);
  f.line = line;
  f.col = col;
  return f;
}

std::optional<std::string_view> package_of(std::string_view id) {
  if (!id.starts_with("sym:")) return std::nullopt;
  id.remove_prefix(4);
  return id.substr(0, id.find("::"));
}

Measure held(Held found, double value) {
  const std::size_t more = found.total - found.findings.size();
  return Measure{std::move(found.findings), value, more};
}

Measure density(const Frame& frame, Held found) {
  const double value = static_cast<double>(found.total) / frame.scale;
  return held(std::move(found), value);
}

Measure density(const Frame& frame, std::vector<Finding> findings) {
  Held found{std::move(findings), 0};
  found.total = found.findings.size();
  if (found.findings.size() > frame.shown) found.findings.resize(frame.shown);
  return density(frame, std::move(found));
}

double share(double numerator, double denominator) { return denominator == 0 ? 0 : numerator / denominator; }

void spread_over(const Spread& spread, std::size_t count, const std::function<void(std::size_t)>& each) {
  if (spread) {
    spread(count, each);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) each(i);
}

Frame::Frame(const jeq_store::facts::Stream& stream, const config::Config& config, const Spread& spread,
             std::span<BlockTables* const> reused)
    : stream(stream), config(config), test_symbols(table_parts(spread)) {
  // Each block's file nodes, and its edges sorted by kind with those from
  // files to symbols, a block per call.
  const auto& node_blocks = stream.nodes.blocks();
  const auto& edge_blocks = stream.edges.blocks();
  const std::size_t count = std::max(node_blocks.size(), edge_blocks.size());
  blocks.resize(count);
  owned_in.resize(count);
  files_in.resize(count);
  const std::hash<std::string_view> hash;
  spread_over(spread, count, [&](std::size_t b) {
    BlockTables* const kept = b < reused.size() ? reused[b] : nullptr;
    if (b < node_blocks.size()) {
      if (kept)
        files_in[b] = std::move(kept->files);
      else
        for (const auto& node : node_blocks[b])
          if (node.kind == NodeKind::File)
            files_in[b].push_back(
                {node.id.text(), attr(node, "path"), count_attr(node.attrs, "lines"), is_test(node.attrs)});
    }
    if (b >= edge_blocks.size()) return;
    const auto& edges = edge_blocks[b];
    auto& by_kind = blocks[b];
    if (kept) {
      by_kind = std::move(kept->by_kind);
      owned_in[b] = std::move(kept->owned);
    }
    by_kind.edges = &edges;
    if (kept) return;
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
    owned_in[b] = Split<Owned>(
        owned.size(), test_symbols.size(), [&](std::size_t i) { return owned[i]; },
        [&](std::size_t i) { return owned[i].hash; });
  });
  files();
  // The symbols' files split by the symbol's hash, a part per call, each
  // read in stream order: the later edge of one symbol wins. Only symbols
  // an edge puts in a test file can be in one, few beside the rest, so
  // only theirs are followed.
  if (test_files.empty()) return;
  spread_over(spread, test_symbols.size(), [&](std::size_t part) {
    KeyedMap<std::string_view> file_of;
    for (const auto& block : owned_in) {
      // A block's edges mostly come from one file: it is looked up once.
      std::string_view last;
      bool in_test = false;
      for (const auto& [h, symbol, file] : block.part(part)) {
        if (file.data() != last.data() || file.size() != last.size()) {
          last = file;
          in_test = test_files.contains(file);
        }
        if (in_test) file_of.insert_or_assign(Keyed{h, symbol}, file);
      }
    }
    if (file_of.empty()) return;
    for (const auto& block : owned_in)
      for (const auto& [h, symbol, file] : block.part(part))
        if (const auto it = file_of.find(Keyed{h, symbol}); it != file_of.end()) it->second = file;
    for (const auto& [symbol, file] : file_of)
      if (test_files.contains(file)) test_symbols[part].insert(symbol);
  });
}

void Frame::files() {
  for (const auto& block : files_in)
    for (const FileNode& file : block)
      if (file.test) test_files.insert(file.id);

  for (const auto& block : files_in)
    for (const FileNode& file : block) {
      if (test_files.contains(file.id) || excluded(file.path, config.exclude)) continue;
      lines += file.lines;
      measured_files.emplace_back(file.path, file.lines);
    }
  std::ranges::stable_sort(measured_files, std::greater<>{}, &std::pair<std::string_view, std::uint64_t>::second);
  scale = std::max(static_cast<double>(lines) / 10000.0, 0.05);
}

bool Frame::in_test_file(std::string_view symbol) const {
  if (test_files.empty()) return false;
  const std::size_t h = std::hash<std::string_view>{}(symbol);
  return test_symbols[h & (test_symbols.size() - 1)].contains(Keyed{h, symbol});
}

Kept::Kept() = default;
Kept::Kept(Kept&&) noexcept = default;
Kept& Kept::operator=(Kept&&) noexcept = default;
Kept::~Kept() = default;

Metrics Metrics::compute(const jeq_store::facts::Stream& stream, const config::Config& config, const Spread& spread,
                         std::size_t shown) {
  return measure(stream, config, spread, {}, nullptr, shown);
}

Metrics Metrics::compute(const jeq_store::facts::Stream& stream, const config::Config& config, const Spread& spread,
                         std::span<const std::uint64_t> stamps, Kept& kept, std::size_t shown) {
  return measure(stream, config, spread, stamps, &kept, shown);
}

Metrics Metrics::measure(const jeq_store::facts::Stream& stream, const config::Config& config, const Spread& spread,
                         std::span<const std::uint64_t> stamps, Kept* kept, std::size_t shown) {
  const std::size_t count = std::max(stream.nodes.blocks().size(), stream.edges.blocks().size());
  // Each block's stamp, when the stream's blocks pair up as a join lends them.
  std::vector<std::uint64_t> stamp_of(count, 0);
  if (kept && stream.nodes.blocks().size() == stream.edges.blocks().size() && stamps.size() <= count)
    std::ranges::copy(stamps, stamp_of.end() - std::ptrdiff_t(stamps.size()));
  // Tables split another number of ways are of no use.
  if (kept && (!kept->blocks_ || kept->blocks_->parts != table_parts(spread))) {
    kept->blocks_ = std::make_unique<Kept::Blocks>();
    kept->blocks_->parts = table_parts(spread);
  }
  // A stamp named twice names neither block.
  std::unordered_set<std::uint64_t> now, twice;
  for (const std::uint64_t stamp : stamp_of)
    if (stamp != 0 && !now.insert(stamp).second) twice.insert(stamp);
  for (std::uint64_t& stamp : stamp_of)
    if (twice.contains(stamp)) stamp = 0;
  std::vector<BlockTables*> reused(count, nullptr);
  for (std::size_t b = 0; kept && b < count; ++b) {
    auto& by_stamp = kept->blocks_->by_stamp;
    if (const auto it = by_stamp.find(stamp_of[b]); stamp_of[b] != 0 && it != by_stamp.end()) reused[b] = &it->second;
  }
  Frame frame(stream, config, spread, reused);
  frame.shown = shown;
  // Nothing kept: what is read only for the next measurement goes as soon
  // as it has served.
  if (!kept) std::vector<Split<Frame::Owned>>().swap(frame.owned_in);
  std::vector<Part> parts;
  for (const auto family : {quality_parts, containment_parts, security_parts, legibility_parts, modularity_parts})
    std::ranges::copy(family(), std::back_inserter(parts));

  // Per block what locate reads of it and each part's share, a block per
  // call, or what the last measurement kept of it: kept shares stay where
  // they are.
  Places places(frame, table_parts(spread));
  std::vector<std::vector<Share>> read(count);  // per block read anew, per part
  std::vector<std::vector<const Share*>> shares(parts.size(), std::vector<const Share*>(count));
  spread_over(spread, count, [&](std::size_t b) {
    if (kept) {
      places.gather(frame, b, reused[b]);
      places.gather(frame, places.placed_in.size() + b, reused[b]);
    }
    if (!reused[b]) {
      read[b].resize(parts.size());
      for (std::size_t p = 0; p < parts.size(); ++p)
        if (parts[p].read) parts[p].read(frame, b, read[b][p]);
    }
    const auto& own = reused[b] ? reused[b]->shares : read[b];
    for (std::size_t p = 0; p < parts.size(); ++p) shares[p][b] = &own[p];
  });
  std::vector<Measures> measured(parts.size());
  spread_over(spread, parts.size(), [&](std::size_t p) {
    parts[p].join(frame, Shares(shares[p]), measured[p]);
    if (!kept)
      for (auto& block : read) block[p] = {};
  });
  Metrics m;
  m.scale = frame.scale;
  m.lines = frame.lines;
  for (auto& part : measured) m.measures.merge(part);
  // Nothing kept: only what locate looks up is gathered, the files of the
  // findings held and then the symbols of their items.
  if (!kept) {
    KeyedSet files, symbols;
    for (const auto& [id, measure] : m.measures)
      for (const auto& f : measure.findings)
        if (f.line != 0) files.insert(Keyed{std::hash<std::string_view>{}(f.file), f.file});
    if (!files.empty()) {
      spread_over(spread, count, [&](std::size_t b) { places.gather(frame, b, nullptr, &files); });
      for (const auto& block : places.placed_in)
        for (const auto& placed : block.by_file.entries) symbols.insert(placed.extent.symbol);
      spread_over(spread, count, [&](std::size_t b) {
        places.gather(frame, places.placed_in.size() + b, nullptr, nullptr, &symbols);
      });
    }
  }
  m.locate(places, spread);
  // The tables of stamped blocks kept for the next measurement, those taken
  // from kept put back in place; the rest freed a block or a part per call,
  // as locate's are.
  std::vector<BlockTables> added(kept ? count : 0);
  spread_over(spread, count + frame.test_symbols.size(), [&](std::size_t task) {
    if (task >= count) {
      [[maybe_unused]] const auto part = std::move(frame.test_symbols[task - count]);
      return;
    }
    BlockTables dropped;
    BlockTables& table = !kept || stamp_of[task] == 0 ? dropped : reused[task] ? *reused[task] : added[task];
    table.by_kind = std::move(frame.blocks[task]);
    table.files = std::move(frame.files_in[task]);
    table.placed = std::move(places.placed_in[task]);
    table.named = std::move(places.named_in[task]);
    if (!kept) return;
    table.owned = std::move(frame.owned_in[task]);
    if (!reused[task]) table.shares = std::move(read[task]);
  });
  if (kept) {
    auto& by_stamp = kept->blocks_->by_stamp;
    std::erase_if(by_stamp, [&now](const auto& entry) { return !now.contains(entry.first); });
    for (std::size_t b = 0; b < count; ++b)
      if (stamp_of[b] != 0 && !reused[b]) by_stamp.insert_or_assign(stamp_of[b], std::move(added[b]));
  }
  return m;
}

std::unordered_set<std::string_view> texts_in(Shares shares, std::size_t list) {
  std::unordered_set<std::string_view> out;
  for (const Share& share : shares) out.insert(share.texts[list].begin(), share.texts[list].end());
  return out;
}

Held joined(const Frame& frame, Shares shares, std::size_t list) {
  Held out;
  for (const Share& share : shares) out.total += share.found[list].size();
  out.findings.reserve(std::min(out.total, frame.shown));
  for (const Share& share : shares)
    for (const Found& f : share.found[list]) {
      if (out.findings.size() == frame.shown) return out;
      out.findings.push_back(f.finding());
    }
  return out;
}

Held joined(const Frame& frame, Shares shares, std::size_t list, std::size_t subjects,
            const std::function<bool(std::string_view)>& keep) {
  std::vector<char> kept;
  for (const Share& share : shares)
    for (const std::string_view subject : share.texts[subjects]) kept.push_back(keep(subject));
  Held out;
  out.total = std::size_t(std::ranges::count(kept, 1));
  out.findings.reserve(std::min(out.total, frame.shown));
  std::size_t at = 0;
  for (const Share& share : shares)
    for (const Found& f : share.found[list]) {
      if (out.findings.size() == frame.shown) return out;
      if (kept[at++]) out.findings.push_back(f.finding());
    }
  return out;
}

const Measure* Metrics::get(std::string_view rule) const {
  const auto it = measures.find(rule);
  return it == measures.end() ? nullptr : &it->second;
}

void Places::gather(const Frame& frame, std::size_t task, BlockTables* reused, const KeyedSet* files,
                    const KeyedSet* symbols) {
  const auto keyed = [](std::string_view text) { return Keyed{std::hash<std::string_view>{}(text), text}; };
  if (task < placed_in.size()) {
    if (reused) {
      placed_in[task] = std::move(reused->placed);
      return;
    }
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
      if (file.text.data() == nullptr || ev.file.view() != file.text) file = keyed(ev.file.view());
      if (files && !files->contains(file)) continue;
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
  if (reused) {
    named_in[b] = std::move(reused->named);
    return;
  }
  if (b >= frame.stream.nodes.blocks().size()) return;
  std::vector<Named> named;
  for (const auto& node : frame.stream.nodes.blocks()[b]) {
    if (node.kind != NodeKind::Symbol) continue;
    const Keyed id = keyed(node.id.text());
    if (symbols && !symbols->contains(id)) continue;
    const auto name = node.attrs.find("name");
    if (name == node.attrs.end() || !name->second.is_string()) continue;
    const auto kind = node.attrs.find("lang:kind");
    const bool has_kind = kind != node.attrs.end() && kind->second.is_string();
    named.push_back({id, {name->second.text(), has_kind ? kind->second.text() : std::string_view("item")}});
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
