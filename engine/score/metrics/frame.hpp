#pragma once
// What the rule families share: the tables built once per measurement, the
// forgiving attribute tests and the two forms of value.
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "jeq_score/metrics.hpp"

namespace jeq_score::metrics {

using Measures = std::map<std::string, Measure, std::less<>>;

using Spread = Metrics::Spread;

// Calls each(i) for every i below count through spread, or in order without one.
void spread_over(const Spread& spread, std::size_t count, const std::function<void(std::size_t)>& each);

// How many ways a table filled a part per call is split by its keys' hashes:
// a power of two, so that a key's part is its hash's low bits.
constexpr std::size_t most_parts = 16;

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
using KeyedSet = std::unordered_set<Keyed, ByHash>;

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

struct BlockTables;

// Views into the stream, which outlives every table.
struct Frame {
  const jeq_store::facts::Stream& stream;
  const config::Config& config;
  // Per block of the stream's edges, the positions of its edges grouped by
  // kind, each kind in stream order, so that a rule reads only its own kinds:
  // four bytes an edge, in one exact run per block.
  struct ByKind {
    static constexpr std::size_t kinds = std::size_t(jeq_schema::EdgeKind::UnsafeAt) + 1;
    const std::vector<jeq_schema::Edge>* edges = nullptr;
    std::vector<std::uint32_t> order;
    std::array<std::uint32_t, kinds + 1> starts{};

    std::span<const std::uint32_t> of(jeq_schema::EdgeKind kind) const {
      const auto k = std::size_t(kind);
      return std::span(order).subspan(starts[k], starts[k + 1] - starts[k]);
    }
    const jeq_schema::Edge& at(std::uint32_t position) const { return (*edges)[position]; }
  };
  std::vector<ByKind> blocks;
  std::unordered_set<std::string_view> test_files;  // ids of file nodes marked as test code
  // (path, line count) of every measured file, largest first, ties in stream order.
  std::vector<std::pair<std::string_view, std::uint64_t>> measured_files;
  // Ids of the symbols in_test_file holds for, in parts by the id's hash.
  std::vector<KeyedSet> test_symbols;
  std::uint64_t lines = 0;
  double scale = 0.05;
  std::size_t shown = Metrics::all;  // findings a rule holds

  // A symbol's file, from an edge of one block.
  struct Owned {
    std::size_t hash;
    std::string_view symbol, file;
  };
  std::vector<Split<Owned>> owned_in;  // per block, by the symbol's hash
  struct FileNode {
    std::string_view id, path;
    std::uint64_t lines;
    bool test;
  };
  std::vector<std::vector<FileNode>> files_in;  // per block

  // reused: per block its tables from an earlier measurement of the same
  // records, or null; what they hold is taken.
  Frame(const jeq_store::facts::Stream& stream, const config::Config& config, const Spread& spread = {},
        std::span<BlockTables* const> reused = {});

  // Only a symbol a contains edge links directly to a test file lies in one.
  bool in_test_file(std::string_view symbol) const;

 private:
  void files();  // test_files, measured_files, lines and scale
};

// What locate reads of the stream: per block its contains edges that have a
// line and its named symbols, with the hashes of their keys, split by table
// part; all of them where a measurement keeps its tables for the next, else
// only those of the files with findings.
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
  std::vector<Block> placed_in;        // per block
  std::vector<Split<Named>> named_in;  // per block

  Places(const Frame& frame, std::size_t parts)
      : parts(parts), placed_in(frame.blocks.size()), named_in(frame.blocks.size()) {}
  // One block's share, or what reused holds of it; the tasks apart write apart.
  // Given files, only the edges into them; given symbols, only those.
  void gather(const Frame& frame, std::size_t task, BlockTables* reused, const KeyedSet* files = nullptr,
              const KeyedSet* symbols = nullptr);
};

// Attribute "role" is the text "test".
bool is_test(const jeq_schema::Attrs& attrs);
// Present and exactly that JSON boolean.
bool is_bool(const jeq_schema::Attrs& attrs, std::string_view name, bool value);
// A non-negative integer attribute, else 0.
std::uint64_t count_attr(const jeq_schema::Attrs& attrs, std::string_view name);
bool has_attr(const jeq_schema::Attrs& attrs, std::string_view name);

bool contains_any(std::string_view text, std::span<const std::string_view> needles);
bool starts_with_any(std::string_view text, std::span<const std::string_view> prefixes);
bool is_one_of(std::string_view text, std::span<const std::string_view> options);

// `text` with every leading `prefix` removed.
std::string_view strip_all(std::string_view text, std::string_view prefix);

// A rule's findings as its measure holds them: the first `Frame::shown`, and
// how many there are in all.
struct Held {
  std::vector<Finding> findings;
  std::size_t total = 0;
};
Measure held(Held found, double value);
// A per-10k measure: the findings divided by the frame's scale.
Measure density(const Frame& frame, Held found);
// The same of findings all made: those beyond the shown are dropped.
Measure density(const Frame& frame, std::vector<Finding> findings);
// numerator / denominator, 0 when the denominator is 0.
double share(double numerator, double denominator);

// One edge kind of one block, in stream order, optionally without the edges marked as test code.
template <class F>
void each_edge_in(const Frame& frame, std::size_t block, jeq_schema::EdgeKind kind, bool skip_test, F&& f) {
  const auto& kinds = frame.blocks[block];
  for (const std::uint32_t at : kinds.of(kind))
    if (const auto& edge = kinds.at(at); !(skip_test && is_test(edge.attrs))) f(edge);
}

// Edges of either kind of one block, in stream order.
template <class F>
void each_edge_in(const Frame& frame, std::size_t block, jeq_schema::EdgeKind a, jeq_schema::EdgeKind b,
                  bool skip_test, F&& f) {
  const auto& kinds = frame.blocks[block];
  const auto as = kinds.of(a), bs = kinds.of(b);
  for (std::size_t i = 0, j = 0; i < as.size() || j < bs.size();) {
    const auto& edge = kinds.at(j == bs.size() || (i < as.size() && as[i] < bs[j]) ? as[i++] : bs[j++]);
    if (!(skip_test && is_test(edge.attrs))) f(edge);
  }
}

// A finding as a share keeps it: its file is the evidence's, a text the
// records hold.
struct Found {
  std::string what;
  std::string_view file;
  std::uint32_t line = 0;
  std::pair<std::uint32_t, std::uint32_t> col{0, 0};
  Finding finding() const;
};
// Placed at the edge's first evidence (no evidence: empty file, line 0).
Found found(std::string&& what, const jeq_schema::Edge& edge);
Found found(std::string_view what, const jeq_schema::Edge& edge);

// What a part reads of one block: that block's records alone decide it, so
// it is kept with the block's other tables. What each list holds is the
// part's own; its texts are the records'.
struct Share {
  std::array<std::vector<Found>, 4> found;
  std::array<std::vector<std::string_view>, 2> texts;
  std::array<std::vector<std::pair<std::string_view, std::string_view>>, 3> pairs;
  std::vector<std::uint64_t> counts;
};

// The blocks' shares of one part in stream order, each where it is kept.
class Shares {
 public:
  explicit Shares(std::span<const Share* const> all) : all_(all) {}
  struct iterator {
    const Share* const* at;
    const Share& operator*() const { return **at; }
    iterator& operator++() {
      ++at;
      return *this;
    }
    bool operator==(const iterator&) const = default;
  };
  iterator begin() const { return {all_.data()}; }
  iterator end() const { return {all_.data() + all_.size()}; }

 private:
  std::span<const Share* const> all_;
};

// Every share's texts of one list, as a set.
std::unordered_set<std::string_view> texts_in(Shares shares, std::size_t list);
// The blocks' findings of one list, in stream order.
Held joined(const Frame& frame, Shares shares, std::size_t list);
// Only those whose subject, in the list of texts `subjects` at the same
// place, keep holds for.
Held joined(const Frame& frame, Shares shares, std::size_t list, std::size_t subjects,
            const std::function<bool(std::string_view)>& keep);

// A part of the measurement: one rule, or a few that share a table. It
// reads each block into a share of its own, then joins the blocks' shares,
// in stream order, into its rules' measures.
struct Part {
  void (*read)(const Frame& frame, std::size_t block, Share& out);
  void (*join)(const Frame& frame, Shares shares, Measures& out);
};

// The rule families' parts.
std::span<const Part> security_parts();
std::span<const Part> quality_parts();
std::span<const Part> containment_parts();
std::span<const Part> legibility_parts();
std::span<const Part> modularity_parts();

// What the measurement reads of one block of records whatever the rules,
// kept for the next measurement while the records stay the same: its texts
// are the records'.
struct BlockTables {
  Frame::ByKind by_kind;
  Split<Frame::Owned> owned;
  std::vector<Frame::FileNode> files;
  Places::Block placed;
  Split<Places::Named> named;
  std::vector<Share> shares;  // per part
};

struct Kept::Blocks {
  std::size_t parts = 0;  // of the tables split by hash
  std::unordered_map<std::uint64_t, BlockTables> by_stamp;
};

}  // namespace jeq_score::metrics
