#include "rust/prepass/propagate.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace jeq_rust::prepass {
namespace {

bool holds(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

void propagate_env(const NameLists& calls, NameLists& reads_env, std::set<std::string>& truncated) {
  // Callers by the name they call, as the entries of `calls`, which stay put.
  using Entry = NameLists::value_type;
  std::unordered_map<std::string_view, std::vector<const Entry*>> callers;
  for (const Entry& entry : calls)
    for (const auto& name : entry.second) callers[name].push_back(&entry);

  static const std::vector<std::string> none;
  const auto list_of = [&](const std::string& f) -> const std::vector<std::string>& {
    const auto it = reads_env.find(f);
    return it == reads_env.end() ? none : it->second;
  };

  // A caller can gain only from a list that grew in the iteration before
  // (from every list in the first): the others it has taken in full already,
  // or it holds all it may.
  std::vector<const std::string*> grown;
  for (const auto& [f, names] : reads_env) grown.push_back(&f);
  for (std::size_t iteration = 0; iteration < max_env_iterations && !grown.empty(); ++iteration) {
    std::unordered_set<const Entry*> frontier;
    for (const std::string* f : grown)
      if (const auto it = callers.find(*f); it != callers.end()) frontier.insert(it->second.begin(), it->second.end());
    std::vector<std::pair<const std::string*, std::vector<std::string>>> gains;
    for (const Entry* caller : frontier) {
      const auto& own = list_of(caller->first);
      std::vector<std::string> fresh;
      for (const auto& c : caller->second)
        for (const auto& name : list_of(c))
          if (!holds(own, name) && !holds(fresh, name)) fresh.push_back(name);
      if (!fresh.empty()) gains.emplace_back(&caller->first, std::move(fresh));
    }
    grown.clear();
    for (auto& [f, fresh] : gains) {
      auto& list = reads_env[*f];
      const std::size_t before = list.size();
      for (auto& name : fresh) {
        if (list.size() >= max_env_names) {
          truncated.insert(*f);
          break;
        }
        list.push_back(std::move(name));
      }
      if (list.size() > before) grown.push_back(f);
    }
  }
}

}  // namespace jeq_rust::prepass
