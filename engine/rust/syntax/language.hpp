#pragma once
// The Rust grammar's tables, read once: node kind names by symbol and field
// ids by name, so that asking a node its kind or a field costs a lookup
// rather than a string search.
#include <cstdint>
#include <string_view>
#include <vector>

struct TSLanguage;

namespace jeq_rust::syntax {

const TSLanguage* rust_language();

// The kind name of a public symbol ("function_item", "ERROR", "::").
std::string_view symbol_name(std::uint16_t symbol);
// The grammar's kind names by symbol; the parser's own symbols (ERROR and
// its repeat) lie past them, for symbol_name.
const std::vector<std::string_view>& grammar_symbol_names();
// Whether a node of each kind code of node_record.h is named, all 512 codes
// (the last is ERROR, named).
const std::vector<std::uint8_t>& grammar_named_kinds();
// A field's id, 0 when the grammar has no such field.
std::uint16_t field_id(std::string_view name);
// A field id's name, empty for 0.
std::string_view field_name(std::uint16_t id);

}  // namespace jeq_rust::syntax
