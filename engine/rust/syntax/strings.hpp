#pragma once
// Literal values.
//
// tree-sitter accepts any backslash sequence as an escape; these functions
// apply Rust's own rules, so that an escape Rust rejects (`\q`, `\x80` in a
// string, `\u{D800}`) never becomes a value and marks its file as not Rust.
#include <optional>
#include <string>

#include "rust/syntax/node.hpp"

namespace jeq_rust::syntax {

// The value of a string literal node (string_literal or raw_string_literal):
// escapes resolved, a raw string as written, a line end written CR LF read as
// LF. Nothing for byte strings, C strings, any other node, and a literal whose
// escapes Rust rejects; a value is always valid UTF-8.
std::optional<std::string> string_value(const Node& literal);

// Why Rust rejects the escapes of a string, byte string, C string or char
// literal node ("invalid escape `\q` at line 3, column 9"); empty when it
// accepts them or the node is no such literal.
std::string literal_failure(const Node& literal);

}  // namespace jeq_rust::syntax
