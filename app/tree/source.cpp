/*
 * Tells by the text after the last dot whether a path is on a fixed list of extensions.
 */
#include "app/tree/source.hpp"

#include <array>

namespace app_lib::tree {

bool is_source(std::string_view relative) {
  // Entries must be in lower case, since only the path's letters are lowered before comparing.
  static constexpr std::array<std::string_view, 12> kExtensions{"rs",  "ts",  "tsx", "js",   "jsx",  "mjs",
                                                                "cjs", "ds",  "toml", "json", "md", "go"};
  std::size_t dot = relative.rfind('.');
  // The dot may sit in a folder name: "src.d/Makefile" gives "d/Makefile", which equals no entry.
  std::string_view ext = dot == std::string_view::npos ? relative : relative.substr(dot + 1);
  for (auto known : kExtensions) {
    if (known.size() != ext.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < ext.size() && same; ++i) {
      char c = ext[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == known[i];
    }
    if (same) return true;
  }
  return false;
}

}  // namespace app_lib::tree
