#pragma once
// How a repository wants its files shown: the "editor" object of its jeq.json.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace app_lib::editor {

struct Editor {
  std::string wrap = "prose";
  std::vector<std::string> prose{"markdown", "mdx", "plaintext", "restructuredtext", "asciidoc"};
  std::uint32_t tab_size = 0;  // 0: not set

  bool operator==(const Editor&) const = default;
};

nlohmann::ordered_json to_json(const Editor& editor);

// Never fails: anything wrong gives the defaults for all three keys.
Editor of(const std::filesystem::path& root);

}  // namespace app_lib::editor
