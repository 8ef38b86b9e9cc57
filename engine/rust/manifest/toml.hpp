#pragma once
// toml++ as the manifest reader includes it. In release builds toml++ 3.3
// turns its internal checks into optimiser assumptions, and one does not hold
// for every input: a table header opening on a character no key can start
// with ("[<") reaches a parse_key() that assumes otherwise, which under clang
// (the wasm build) is undefined behaviour. Included as a debug build with its
// checks emptied, the parser reports such input as the error it is.
#pragma push_macro("NDEBUG")
#undef NDEBUG
#ifndef TOML_ASSERT
#define TOML_ASSERT(expr) static_cast<void>(0)
#endif
#include <toml++/toml.h>
#pragma pop_macro("NDEBUG")
