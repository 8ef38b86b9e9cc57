#pragma once
#include <string_view>

namespace app_lib::tree {

// Whether a relative path names a source file by its extension (the text
// after the last "." or, without one, the whole path), ignoring ASCII case.
bool is_source(std::string_view relative);

}  // namespace app_lib::tree
