#pragma once
// Decoding bytes as UTF-8 the lenient way: every invalid sequence becomes
// U+FFFD, everything valid passes unchanged.
#include <string>
#include <string_view>

namespace app_lib::text {

std::string utf8_lossy(std::string_view bytes);

bool is_utf8(std::string_view bytes);

// Without ASCII white space at either end.
std::string_view trim(std::string_view text);

}  // namespace app_lib::text
