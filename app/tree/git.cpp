#include "app/tree/git.hpp"

#include "app/git/run.hpp"
#include "app/text/utf8.hpp"

namespace app_lib::tree {

std::optional<std::string> git(const std::filesystem::path& root, const std::string& a, const std::string& b,
                               const std::string& c) {
  auto ran = app_lib::git::run(root, {a, b, c});
  if (!ran.ok()) return std::nullopt;
  std::string out = text::utf8_lossy(ran.out);
  constexpr std::string_view ws = " \t\n\r\f\v";
  std::size_t begin = out.find_first_not_of(ws);
  if (begin == std::string::npos) return std::string();
  std::size_t end = out.find_last_not_of(ws);
  return out.substr(begin, end - begin + 1);
}

}  // namespace app_lib::tree
