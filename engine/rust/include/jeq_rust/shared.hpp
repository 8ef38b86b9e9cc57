#pragma once
// The pre-pass facts one engine instance hands another when a repository's
// sources are split between several of them: a PackageFacts without its alias
// maps, which only make sense to the instance that parsed the files.
#include <expected>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace jeq_rust::prepass {

struct Shared {
  std::unordered_map<std::string, std::string> constants;
  std::unordered_map<std::string, std::string> literal_fns;
  std::unordered_map<std::string, std::vector<std::string>> calls;
  std::unordered_map<std::string, std::vector<std::string>> reads_env;
  std::set<std::string> truncated;
  std::set<std::string, std::less<>> defined;

  // Unites another instance's summary into this one: its literals replace
  // ours, its list entries follow ours without repeating any.
  void merge(Shared other);
  // Carries environment reads along the calls of the whole summary.
  void resolve();

  // Compact JSON, members in a fixed order; maps with their names ascending.
  [[nodiscard]] std::string to_json() const;
  // The summary a peer wrote, or the reason it cannot be read.
  [[nodiscard]] static std::expected<Shared, std::string> from_json(std::string_view text);
};

}  // namespace jeq_rust::prepass
