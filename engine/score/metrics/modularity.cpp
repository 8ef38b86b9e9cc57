// The modularity rules: files over the line standard, the share of lines they
// hold, and packages whose signatures are mostly other packages' types.
#include <array>
#include <cctype>
#include <cmath>
#include <limits>
#include <set>

#include <fmt/format.h>

#include "frame.hpp"

namespace jeq_score::metrics {
namespace {

using jeq_schema::Edge;
using jeq_schema::EdgeKind;

// The rule's "max_lines", truncated toward zero; 1000 when it is not set.
std::uint64_t limit_of(const Frame& frame, std::string_view rule) {
  const auto r = frame.config.rules.find(std::string(rule));
  if (r == frame.config.rules.end()) return 1000;
  const auto p = r->second.params.find("max_lines");
  if (p == r->second.params.end()) return 1000;
  const double v = p->second;
  if (std::isnan(v) || v <= 0) return 0;
  if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(v);
}

void oversized(const Frame& frame, Shares, Measures& out) {
  const auto limit = limit_of(frame, "oversized-files");
  std::vector<Finding> found;
  for (const auto& [path, count] : frame.measured_files) {
    if (count <= limit) continue;
    Finding f;
    f.what = fmt::format("{} lines, over the {}-line standard", count, limit);
    f.file = std::string(path);
    found.push_back(std::move(f));
  }
  out.insert_or_assign("oversized-files", density(frame, std::move(found)));

  // Its own limit: raising the file rule's leaves this one as it is.
  const auto share_limit = limit_of(frame, "oversized-line-share");
  std::uint64_t heavy = 0;
  for (const auto& [path, count] : frame.measured_files)
    if (count > share_limit) heavy += count;
  out.insert_or_assign("oversized-line-share",
                       Measure{{}, share(static_cast<double>(heavy), static_cast<double>(frame.lines))});
}

constexpr std::array<std::string_view, 22> common_types{
    "u8",    "()",      "u32",   "u64",  "i32",     "i64",  "f64",       "&str",      "bool",      "char",
    "Self",  "usize",   "&self", "&[u8]", "&Path",  "String", "PathBuf", "Vec<u8>",   "&mut self", "&mut Self",
    "Vec<String>", "serde_json::Value"};

// "&crate::model::Config" → "Config", "Vec<Finding>" → "Vec". "&mut Config"
// reads "mut Config", which no package defines.
std::string_view base_name(std::string_view type) {
  while (type.starts_with('&')) type.remove_prefix(1);
  type = type.substr(0, type.find('<'));
  if (const auto colons = type.rfind("::"); colons != std::string_view::npos) type.remove_prefix(colons + 2);
  return type;
}

// A path through the standard library (`core::fmt::Formatter`,
// `&mut std::io::Error`) names no package's type, whatever its last name.
bool names_std(std::string_view type) {
  type = type.substr(0, type.find('<'));
  for (const std::string_view root : {"std::", "core::", "alloc::"}) {
    for (auto at = type.find(root); at != std::string_view::npos; at = type.find(root, at + 1)) {
      const char before = at == 0 ? ' ' : type[at - 1];
      if (!(std::isalnum(static_cast<unsigned char>(before)) || before == '_')) return true;
    }
  }
  return false;
}

// Which package defines a type name; only a name defined in exactly one counts.
struct Definer {
  std::string_view package;
  bool several = false;
};

struct Signatures {
  std::uint32_t own = 0;
  std::uint32_t foreign = 0;
  std::set<std::string_view> others;
};

// pairs[0] (package, type) of the definitions, pairs[1] the dependencies
// between packages, pairs[2] (package, type name) of the signature types
// that may be another package's, each once, counts how many times.
void read_signatures(const Frame& frame, std::size_t block, Share& out) {
  each_edge_in(frame, block, EdgeKind::Defines, false, [&](const Edge& edge) {
    if (const auto package = package_of(edge.from.text()))
      out.pairs[0].emplace_back(*package, strip_all(edge.to.text(), "type:"));
  });
  each_edge_in(frame, block, EdgeKind::DependsOn, false, [&](const Edge& edge) {
    if (edge.from.text().starts_with("pkg:") && edge.to.text().starts_with("pkg:"))
      out.pairs[1].emplace_back(edge.from.text().substr(4), edge.to.text().substr(4));
  });
  each_edge_in(frame, block, EdgeKind::Param, EdgeKind::Returns, false, [&](const Edge& edge) {
    // A type parameter of the signature is no package's type.
    if (is_bool(edge.attrs, "generic", true)) return;
    const auto package = package_of(edge.from.text());
    if (!package) return;
    const auto type = strip_all(edge.to.text(), "type:");
    if (is_one_of(type, common_types) || names_std(type)) return;
    out.pairs[2].emplace_back(*package, base_name(type));
  });
  // Each signature type counts by itself: a block's repeats are counted once.
  auto& types = out.pairs[2];
  std::ranges::sort(types);
  for (std::size_t i = 0, kept = 0; i < types.size(); ++kept) {
    std::size_t j = i;
    while (j < types.size() && types[j] == types[i]) ++j;
    types[kept] = types[i];
    out.counts.push_back(j - i);
    i = j;
  }
  types.resize(out.counts.size());
}

void crate_type_scatter(const Frame& frame, Shares shares, Measures& out) {
  std::unordered_map<std::string_view, Definer> type_packages;
  for (const Share& share : shares)
    for (const auto& [package, type] : share.pairs[0]) {
      const auto [it, fresh] = type_packages.try_emplace(type, Definer{package});
      if (!fresh && it->second.package != package) it->second.several = true;
    }

  // Another package's type can only reach a signature through a dependency.
  std::set<std::pair<std::string_view, std::string_view>> depends;
  for (const Share& share : shares) depends.insert(share.pairs[1].begin(), share.pairs[1].end());

  // Ordered by package name, the order of the findings.
  std::map<std::string_view, Signatures> packages;
  for (const Share& share : shares)
    for (std::size_t i = 0; i < share.pairs[2].size(); ++i) {
      const auto& [package, type] = share.pairs[2][i];
      const auto definer = type_packages.find(type);
      if (definer == type_packages.end() || definer->second.several) continue;
      if (definer->second.package != package && !depends.contains({package, definer->second.package})) continue;
      auto& sig = packages[package];
      if (definer->second.package == package) {
        sig.own += std::uint32_t(share.counts[i]);
      } else {
        sig.foreign += std::uint32_t(share.counts[i]);
        sig.others.insert(definer->second.package);
      }
    }

  std::vector<Finding> found;
  for (const auto& [package, sig] : packages) {
    if (sig.foreign == 0) continue;
    const std::uint32_t total = sig.own + sig.foreign;
    if (total < 12) continue;
    const double foreign_share = static_cast<double>(sig.foreign) / total;
    if (!(foreign_share > 0.3) || sig.others.size() < 3) continue;
    Finding f;
    // Halfway goes to the even neighbour, the default rounding mode.
    f.what = fmt::format("{}% of its signature types belong to {} other crates",
                         static_cast<long long>(std::nearbyint(foreign_share * 100)), sig.others.size());
    f.file = std::string(package);
    found.push_back(std::move(f));
  }
  out.insert_or_assign("crate-type-scatter", density(frame, std::move(found)));
}

}  // namespace

std::span<const Part> modularity_parts() {
  static constexpr std::array<Part, 2> parts{Part{nullptr, oversized}, Part{read_signatures, crate_type_scatter}};
  return parts;
}

}  // namespace jeq_score::metrics
