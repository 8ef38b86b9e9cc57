#pragma once
// Body fingerprints: equal function bodies, up to whitespace and ordinary
// comments, get equal fingerprints, so duplicated bodies can be found.
#include <cstddef>
#include <optional>
#include <string>

#include "rust/syntax/node.hpp"

namespace jeq_rust::visit {

// Bodies whose normalised text is shorter than this (in UTF-8 bytes) are too
// small to count as duplicates and get no fingerprint.
inline constexpr std::size_t fingerprint_min_bytes = 220;

// The block's tokens as one line of text: tokens separated by single spaces,
// no space inside parentheses and brackets, `{ a }` for braces, then every
// run of Unicode whitespace (also inside literals) shrunk to one space.
std::string normalised_body(const syntax::Node& block);

// The digest of normalised_body in lower-case hexadecimal without leading
// zeros; nothing for a body shorter than fingerprint_min_bytes.
std::optional<std::string> body_fingerprint(const syntax::Node& block);

}  // namespace jeq_rust::visit
