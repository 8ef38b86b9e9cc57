#pragma once
// Environment reads carried from called functions to their callers.
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace jeq_rust::prepass {

using NameLists = std::unordered_map<std::string, std::vector<std::string>>;

// Each iteration carries names one call level up, computed from the lists as
// they stood when it began; at most max_env_iterations iterations. Only while
// a list holds fewer than max_env_names names does it gain any; a function
// that is offered a name it cannot take any more goes into `truncated`.
inline constexpr std::size_t max_env_iterations = 8;
inline constexpr std::size_t max_env_names = 8;

void propagate_env(const NameLists& calls, NameLists& reads_env, std::set<std::string>& truncated);

}  // namespace jeq_rust::prepass
