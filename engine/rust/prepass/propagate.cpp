#include "rust/prepass/propagate.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace jeq_rust::prepass {
namespace {

bool holds(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

void propagate_env(const NameLists& calls, NameLists& reads_env, std::set<std::string>& truncated) {
  std::unordered_map<std::string, std::vector<std::string>> callers;
  for (const auto& [caller, called] : calls)
    for (const auto& name : called) callers[name].push_back(caller);

  static const std::vector<std::string> none;
  const auto list_of = [&](const std::string& f) -> const std::vector<std::string>& {
    const auto it = reads_env.find(f);
    return it == reads_env.end() ? none : it->second;
  };

  for (std::size_t iteration = 0; iteration < max_env_iterations; ++iteration) {
    std::unordered_set<std::string> frontier;
    for (const auto& [f, names] : reads_env) {
      const auto it = callers.find(f);
      if (it != callers.end()) frontier.insert(it->second.begin(), it->second.end());
    }
    std::vector<std::pair<std::string, std::vector<std::string>>> gains;
    for (const auto& f : frontier) {
      const auto called = calls.find(f);
      if (called == calls.end()) continue;
      const auto& own = list_of(f);
      std::vector<std::string> fresh;
      for (const auto& c : called->second)
        for (const auto& name : list_of(c))
          if (!holds(own, name) && !holds(fresh, name)) fresh.push_back(name);
      if (!fresh.empty()) gains.emplace_back(f, std::move(fresh));
    }
    if (gains.empty()) break;
    for (auto& [f, fresh] : gains) {
      auto& list = reads_env[f];
      for (auto& name : fresh) {
        if (list.size() >= max_env_names) {
          truncated.insert(f);
          break;
        }
        list.push_back(std::move(name));
      }
    }
  }
}

}  // namespace jeq_rust::prepass
