#pragma once
// What an extraction counted.
#include <cstddef>
#include <string>
#include <vector>

namespace jeq_rust::extract {

struct Stats {
  std::vector<std::string> failures;  // "{path}: {message}" per file that did not parse
  std::size_t packages = 0;           // packages with a text name
  std::size_t files = 0;              // parsed files whose facts were emitted
  std::size_t nodes = 0;              // node records written
  std::size_t edges = 0;              // edge records written
};

}  // namespace jeq_rust::extract
