#pragma once
// Types as the fact stream names them.
//
// type_text is the canonical text of a type: its tokens without spaces,
// except one space between two tokens whose touching characters are both
// word characters (`&'a mut[u8]`, `dyn Error+Send`), so the same type written
// with different spacing gets one id.
#include <optional>
#include <string>
#include <string_view>

#include "rust/syntax/node.hpp"

namespace jeq_rust::visit {

// True for the nodes tree-sitter-rust uses as types (a `type` field's value,
// a type argument, a tuple element, ...).
bool is_type(const syntax::Node& node);

std::string type_text(const syntax::Node& ty);

// `(T)` is a one-element tuple_type without a comma: a parenthesised type.
bool is_parenthesised(const syntax::Node& ty);

// The type with every `(T)` and reference layer taken off.
syntax::Node strip_layers(syntax::Node ty);

// The identifier of the last segment of a path type, or a bound written like
// one (`Fn(u8)`, `From<u8>`, `fmt::Display`, `<T as Tr>::Out`); nothing for
// any other type.
std::optional<std::string_view> last_segment(const syntax::Node& ty);

// last_segment of the type once its `(T)` and reference layers are taken
// off: `&'a mut Vec<u8>` gives `Vec`; slices, tuples, pointers, trait objects,
// `impl` types and function pointers give nothing.
std::optional<std::string_view> base_name(const syntax::Node& ty);

}  // namespace jeq_rust::visit
