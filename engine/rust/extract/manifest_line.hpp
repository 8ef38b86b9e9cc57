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
// name is looked up, not searched for line by line or header by header. Views
// into the text, which must outlive it.
class ManifestLines {
 public:
  explicit ManifestLines(std::string_view text);
  std::optional<std::uint32_t> find(std::string_view name) const;

 private:
  // The line of the first table header holding the name.
  std::optional<std::uint32_t> first_header(std::string_view name) const;

  std::unordered_map<std::string_view, std::uint32_t> entries_;  // declared name -> its first line
  // Every text any header holds, as a suffix automaton over the headers
  // joined by '\n' in order: each state knows where its texts end first.
  struct State {
    std::uint32_t len = 0;    // the longest text of the state
    std::int32_t link = -1;   // the state of its longest suffix in another state
    std::size_t first_end = 0;
    std::vector<std::pair<char, std::uint32_t>> next;
  };
  std::vector<State> states_;
  std::vector<std::pair<std::size_t, std::uint32_t>> headers_;  // where each header ends in the joined text, its line
};

}  // namespace jeq_rust::extract
