#pragma once
// Splitting text at Unicode white space, as command lines and process
// listings are printed.
#include <string_view>
#include <vector>

namespace app_lib::text {

// True when the UTF-8 sequence at the front of `text` is a white-space
// character; `length` gets its length in bytes (1 for anything invalid).
bool white_space_at(std::string_view text, std::size_t& length);

// The words of valid UTF-8 text between runs of white space; no empty words.
std::vector<std::string_view> words(std::string_view text);

// Without Unicode white space at either end.
std::string_view trim_unicode(std::string_view text);

}  // namespace app_lib::text
