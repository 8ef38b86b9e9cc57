#pragma once
// The page's "score_tree" command: the scoring runs on the runtime's
// blocking pool while the command's task waits for it.
#include <expected>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/score/score.hpp"

namespace app_lib {

// pool.blocking(work) runs work on the blocking pool and returns its result,
// or the runtime's description of why it did not finish.
template <class Pool>
[[nodiscard]] std::expected<nlohmann::ordered_json, std::string> score_tree(Pool& pool, const std::string& path, const std::string& id) {
  auto finished = pool.blocking([&path, &id] { return score::of(path, id); });
  if (!finished) return std::unexpected("the scorer did not finish: " + finished.error());
  if (!*finished) return std::unexpected(std::move(*finished).error());
  return score::to_json(**finished);
}

}  // namespace app_lib
