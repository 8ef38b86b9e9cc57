#pragma once
// One fact stream measured against one standard: for each of the 18 built-in
// rules its value and the places where it fired. Measurement never fails and
// never rejects a fact: a missing or ill-typed attribute reads as the empty
// text, 0 or "not set". Every rule is measured whether enabled or not.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "jeq_schema/fact.hpp"
#include "jeq_score/config.hpp"
#include "jeq_store/facts.hpp"

namespace jeq_score::metrics {

struct Places;

// What a measurement keeps of each block of its stream, by the block's
// stamp, for the next measurement of a stream that holds most of them.
class Kept {
 public:
  Kept();
  Kept(Kept&&) noexcept;
  Kept& operator=(Kept&&) noexcept;
  ~Kept();
  struct Blocks;

 private:
  friend struct Metrics;
  std::unique_ptr<Blocks> blocks_;
};

// The innermost symbol that encloses a finding.
struct Item {
  std::string name;
  std::string kind;  // the symbol's "lang:kind", or "item"
  std::uint32_t from = 0;
  std::uint32_t to = 0;
  friend bool operator==(const Item&, const Item&) = default;
};

struct Finding {
  std::string what;
  // The file of the fact's first evidence; a symbol path for duplicated-bodies,
  // a package name for crate-type-scatter.
  std::string file;
  std::uint32_t line = 0;  // 0 when there is no evidence
  std::pair<std::uint32_t, std::uint32_t> col{0, 0};
  std::string text;  // left empty here; the scan quotes the source line
  std::optional<Item> item;
  friend bool operator==(const Finding&, const Finding&) = default;
};

struct Measure {
  std::vector<Finding> findings;
  double value = 0;  // unrounded: per 10k measured lines, or a share
  std::size_t more = 0;  // found beyond those held (see `shown`)
  std::size_t total() const { return findings.size() + more; }
};

struct Metrics {
  std::map<std::string, Measure, std::less<>> measures;  // exactly the 18 built-in ids
  double scale = 0.05;      // measured lines / 10,000, never below 0.05
  std::uint64_t lines = 0;  // measured line total

  // Calls each(i) once for every i below count, maybe several at once on
  // other threads; empty, in order on the calling thread.
  using Spread = std::function<void(std::size_t count, const std::function<void(std::size_t)>& each)>;

  // Each rule holds its first `shown` findings and counts the rest: a report
  // shows a few, and a large tree has thousands to copy and place.
  static constexpr std::size_t all = SIZE_MAX;

  // Reads of the configuration only `exclude` and the two "max_lines"
  // parameters. The result owns all its texts, and does not depend on how
  // spread runs the work it is given.
  static Metrics compute(const jeq_store::facts::Stream& stream, const config::Config& config,
                         const Spread& spread = {}, std::size_t shown = all);
  // The same, through what kept holds of an earlier measurement, which then
  // holds this one's. stamps name the stream's last blocks, a node block and
  // an edge block each: one that kept holds names the records it was made
  // of, unchanged since; 0 names none.
  static Metrics compute(const jeq_store::facts::Stream& stream, const config::Config& config, const Spread& spread,
                         std::span<const std::uint64_t> stamps, Kept& kept, std::size_t shown = all);

  const Measure* get(std::string_view rule) const;

 private:
  static Metrics measure(const jeq_store::facts::Stream& stream, const config::Config& config, const Spread& spread,
                         std::span<const std::uint64_t> stamps, Kept* kept, std::size_t shown);
  // Places every finding held in the innermost symbol that encloses its line.
  void locate(const Places& places, const Spread& spread);
};

// A text attribute, or the empty text when missing or not a string.
std::string_view attr(const jeq_schema::Node& node, std::string_view name);
std::string_view attr(const jeq_schema::Edge& edge, std::string_view name);

// The package a symbol id begins with: "sym:app::util::f" gives "app".
std::optional<std::string_view> package_of(std::string_view id);

}  // namespace jeq_score::metrics
