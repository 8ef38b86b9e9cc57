#include "rust/syntax/language.hpp"

#include <tree_sitter/api.h>

#include "rust/syntax/node_record.h"

#include <string>
#include <unordered_map>

extern "C" const TSLanguage* tree_sitter_rust(void);

namespace jeq_rust::syntax {
namespace {

struct Tables {
  std::vector<std::string_view> symbols;
  std::vector<std::uint8_t> named = std::vector<std::uint8_t>(JEQ_ERROR_KIND + 1, 0);
  std::vector<std::string_view> fields;
  std::unordered_map<std::string_view, std::uint16_t> field_ids;

  Tables() {
    const TSLanguage* lang = tree_sitter_rust();
    const std::uint32_t symbol_count = ts_language_symbol_count(lang);
    symbols.resize(symbol_count);
    for (std::uint32_t s = 0; s < symbol_count; ++s) {
      const char* name = ts_language_symbol_name(lang, static_cast<TSSymbol>(s));
      symbols[s] = name ? name : "";
      if (s < JEQ_ERROR_KIND)
        named[s] = ts_language_symbol_type(lang, static_cast<TSSymbol>(s)) == TSSymbolTypeRegular;
    }
    named[JEQ_ERROR_KIND] = 1;
    const std::uint32_t field_count = ts_language_field_count(lang);
    fields.resize(field_count + 1);
    for (std::uint32_t f = 1; f <= field_count; ++f) {
      const char* name = ts_language_field_name_for_id(lang, static_cast<TSFieldId>(f));
      fields[f] = name ? name : "";
      if (name) field_ids.emplace(fields[f], static_cast<std::uint16_t>(f));
    }
  }
};

const Tables& tables() {
  static const Tables t;
  return t;
}

}  // namespace

const TSLanguage* rust_language() { return tree_sitter_rust(); }

const std::vector<std::string_view>& grammar_symbol_names() { return tables().symbols; }

std::string_view symbol_name(std::uint16_t symbol) {
  const auto& names = tables().symbols;
  if (symbol < names.size()) return names[symbol];
  const char* name = ts_language_symbol_name(tree_sitter_rust(), symbol);
  return name ? name : "";
}

const std::vector<std::uint8_t>& grammar_named_kinds() { return tables().named; }

std::uint16_t field_id(std::string_view name) {
  const auto& ids = tables().field_ids;
  const auto it = ids.find(name);
  return it == ids.end() ? 0 : it->second;
}

std::string_view field_name(std::uint16_t id) {
  const auto& names = tables().fields;
  return id < names.size() ? names[id] : std::string_view{};
}

}  // namespace jeq_rust::syntax
