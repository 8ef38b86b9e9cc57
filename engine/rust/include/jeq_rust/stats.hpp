#pragma once
// What an extraction counted.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <string>
#include <vector>

namespace jeq_rust::extract {

// A snapshot path that is not measured, and why ("not UTF-8", "syntax error at line 3, column 7", ...).
struct LeftOut {
  std::string path;
  std::string reason;
  friend bool operator==(const LeftOut&, const LeftOut&) = default;
};

// A measured file with unreadable parts skipped: their lines, [from, to]
// counted from 1, ascending.
struct Damaged {
  std::string path;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> lines;
  friend bool operator==(const Damaged&, const Damaged&) = default;
};

struct Stats {
  std::vector<std::string> failures;  // "{path}: {message}" per file that did not parse
  // Every ".rs" path of the snapshot without facts, ascending, with the reason.
  std::vector<LeftOut> left_out;
  std::vector<Damaged> damaged;       // by path, ascending
  std::size_t packages = 0;           // packages with a text name
  std::size_t files = 0;              // parsed files whose facts were emitted
  std::size_t nodes = 0;              // node records written
  std::size_t edges = 0;              // edge records written
};

}  // namespace jeq_rust::extract
