/*
 * Reads the Rust grammar's symbol and field names into one Tables object and answers look-ups from
 * it. The first call to tables() builds it, and later calls share it unchanged. Names are kept as
 * views of the grammar's own strings, so no text is copied.
 */
#include "rust/syntax/language.hpp"

#include <tree_sitter/api.h>

#include "rust/syntax/node_record.h"

#include <array>
#include <string>

extern "C" const TSLanguage* tree_sitter_rust(void);

namespace jeq_rust::syntax {
namespace {

// Fields are asked for by name on nearly every node a visitor reads: a short
// hash of the name's length and ends finds the slot, the name itself confirms.
class FieldIds {
 public:
  // Linear probing: a taken slot sends the search to the next, wrapping at the end, and id 0 marks
  // a free one. Ids added must therefore not be 0, and a slot must stay free or find could not end
  // on an unknown name.
  void add(std::string_view name, std::uint16_t id) {
    for (std::size_t i = slot(name);; i = (i + 1) % slots_.size())
      if (slots_[i].id == 0) {
        slots_[i] = {name, id};
        return;
      }
  }
  std::uint16_t find(std::string_view name) const {
    // slot() reads the first and last characters, so an empty name has to leave before it.
    if (name.empty()) return 0;
    for (std::size_t i = slot(name);; i = (i + 1) % slots_.size()) {
      const Slot& s = slots_[i];
      // A free slot ends the probe, and its id of 0 is already the answer for an unknown name.
      if (s.id == 0 || s.name == name) return s.id;
    }
  }

 private:
  struct Slot {
    std::string_view name;
    std::uint16_t id = 0;
  };
  std::size_t slot(std::string_view name) const {
    const auto c = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(name[i])); };
    // For `name`: 4 * 31 + 110 * 7 + 101 * 3 + 109 = 1306, which modulo 256 is slot 26.
    return (name.size() * 31 + c(0) * 7 + c(name.size() - 1) * 3 + c(name.size() / 2)) % slots_.size();
  }
  std::array<Slot, 256> slots_{};  // far more than the grammar's fields, so a probe ends soon
};

struct Tables {
  std::vector<std::string_view> symbols;
  std::vector<std::uint8_t> named = std::vector<std::uint8_t>(JEQ_ERROR_KIND + 1, 0);
  std::vector<std::string_view> fields;
  FieldIds field_ids;

  Tables() {
    const TSLanguage* lang = tree_sitter_rust();
    const std::uint32_t symbol_count = ts_language_symbol_count(lang);
    symbols.resize(symbol_count);
    for (std::uint32_t s = 0; s < symbol_count; ++s) {
      const char* name = ts_language_symbol_name(lang, static_cast<TSSymbol>(s));
      symbols[s] = name ? name : "";
      // Keeps the write inside named; the entry for JEQ_ERROR_KIND itself is set after the loop.
      if (s < JEQ_ERROR_KIND)
        named[s] = ts_language_symbol_type(lang, static_cast<TSSymbol>(s)) == TSSymbolTypeRegular;
    }
    named[JEQ_ERROR_KIND] = 1;
    const std::uint32_t field_count = ts_language_field_count(lang);
    // One extra entry, because field ids start at 1; index 0 keeps an empty name.
    fields.resize(field_count + 1);
    for (std::uint32_t f = 1; f <= field_count; ++f) {
      const char* name = ts_language_field_name_for_id(lang, static_cast<TSFieldId>(f));
      fields[f] = name ? name : "";
      if (name && *name) field_ids.add(fields[f], static_cast<std::uint16_t>(f));
    }
  }
};

// Building on first use lets the constants in namespace kind, which are made during static
// initialisation, read the tables whichever source file is initialised first.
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
  // Symbols past the table, such as ERROR, are put to the library, which may return null.
  const char* name = ts_language_symbol_name(tree_sitter_rust(), symbol);
  return name ? name : "";
}

const std::vector<std::uint8_t>& grammar_named_kinds() { return tables().named; }

std::uint16_t field_id(std::string_view name) { return tables().field_ids.find(name); }

std::string_view field_name(std::uint16_t id) {
  const auto& names = tables().fields;
  return id < names.size() ? names[id] : std::string_view{};
}

}  // namespace jeq_rust::syntax
