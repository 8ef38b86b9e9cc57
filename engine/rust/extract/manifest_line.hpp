#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace jeq_rust::extract {

// The 1-based number of the first manifest line that declares the dependency:
// a line starting with the name followed by '=' or '.' (plain, inline-table
// and dotted entries), or a table header containing the name anywhere.
std::optional<std::uint32_t> manifest_line(std::string_view text, std::string_view name);

// The same for many names of one manifest: its lines are read once, and a
// name is looked up, not searched for line by line. Views into the text,
// which must outlive it.
class ManifestLines {
 public:
  explicit ManifestLines(std::string_view text);
  std::optional<std::uint32_t> find(std::string_view name) const;

 private:
  std::unordered_map<std::string_view, std::uint32_t> entries_;  // declared name -> its first line
  std::vector<std::pair<std::string_view, std::uint32_t>> headers_;  // table headers, in order
};

}  // namespace jeq_rust::extract
