#pragma once
// Desktop scoring: a repository scored for the page's tree snapshot id,
// through a one-entry cache so that asking again for an unchanged tree costs
// one copy.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace app_lib::score {

struct Score {
  std::string id;                    // the tree snapshot id, as given
  nlohmann::json report;             // with the findings' lines quoted
  std::uint64_t ms = 0;              // around the whole scan
  bool cached = false;               // answered from the cache
  std::optional<std::string> rules;  // the rule file handed to the scan, as display text
  friend bool operator==(const Score&, const Score&) = default;
};

// The cached score when it was made for this root and this id, else a new
// scan, which then becomes the cached one. The rule file is root/jeq.json,
// else rules.json in the configuration home, else none (the scan then
// searches as usual). A failed scan answers its message and leaves the cache.
[[nodiscard]] std::expected<Score, std::string> of(const std::string& root, const std::string& id);

// Empties the cache; rule edits call this. A scan running meanwhile still
// stores its result.
void forget();

// {"id", "report", "ms", "cached", "rules"}, in that order.
nlohmann::ordered_json to_json(const Score& score);

}  // namespace app_lib::score
