/*
 * Reads a repository's display settings from its project file and turns such settings into JSON.
 * of() checks the link, reads and parses the text, and hands the "editor" member to read(), which
 * fills a default Editor key by key. A failure at any of these steps yields the defaults whole, so
 * a valid key does not survive beside a bad one.
 */
#include "app/editor/editor.hpp"

#include <optional>

#include "app/config/json_io.hpp"
#include "jeq_host/files.hpp"

namespace app_lib::editor {
namespace {

using config::json;

std::optional<Editor> read(const json& v, const config::Document& doc) {
  if (!v.is_object()) return std::nullopt;
  Editor e;
  for (const char* key : {"wrap", "prose", "tab_size"}) {
    if (doc.has_duplicate("/editor", key)) return std::nullopt;
  }
  if (auto w = v.find("wrap"); w != v.end()) {
    if (!w->is_string()) return std::nullopt;
    e.wrap = w->get<std::string>();
  }
  if (auto p = v.find("prose"); p != v.end()) {
    if (!p->is_array()) return std::nullopt;
    // A given list replaces the default one, so [] leaves it empty.
    e.prose.clear();
    for (const auto& item : *p) {
      if (!item.is_string()) return std::nullopt;
      e.prose.push_back(item.get<std::string>());
    }
  }
  if (auto t = v.find("tab_size"); t != v.end()) {
    // The library stores -1 as signed and 2.5 as a float, so both fail the first test. The second
    // must come before the cast, which would turn 4294967296 into 0.
    if (!t->is_number_unsigned() || t->get<std::uint64_t>() > 0xffffffffu) return std::nullopt;
    e.tab_size = static_cast<std::uint32_t>(t->get<std::uint64_t>());
  }
  return e;
}

}  // namespace

nlohmann::ordered_json to_json(const Editor& e) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["wrap"] = e.wrap;
  out["prose"] = e.prose;
  out["tab_size"] = e.tab_size;
  return out;
}

Editor of(const std::filesystem::path& root) {
  const auto file = root / "jeq.json";
  if (!jeq_host::link_stays_inside(file.string())) return {};
  auto text = config::read_text(file);
  if (!text) return {};
  auto doc = config::parse_document(*text);
  if (!doc || !doc->value.is_object()) return {};
  // Only the top level's "editor" counts; given twice, the reading fails.
  if (doc->has_duplicate("", "editor")) return {};
  auto member = doc->value.find("editor");
  if (member == doc->value.end()) return {};
  return read(*member, *doc).value_or(Editor{});
}

}  // namespace app_lib::editor
