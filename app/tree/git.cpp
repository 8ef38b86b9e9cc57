/*
 * Runs git with three arguments and folds every kind of failure into an empty result.
 */
#include "app/tree/git.hpp"

#include "app/os/git/run.hpp"
#include "app/text/utf8.hpp"

namespace app_lib::tree {

std::optional<std::string> git(const std::filesystem::path& root, const std::string& a, const std::string& b,
                               const std::string& c) {
  auto ran = app_lib::git::run(root, {a, b, c});
  if (!ran.ok()) return std::nullopt;
  // `trim` returns a view into the temporary decoded text, so it is copied before that temporary
  // ends.
  return std::string(text::trim(text::utf8_lossy(ran.out)));
}

}  // namespace app_lib::tree
