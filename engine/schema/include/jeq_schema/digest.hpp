#pragma once
#include <cstdint>
#include <string_view>

namespace jeq_schema {

// SipHash-1-3 with both keys 0 over the text's bytes and one byte 0xFF.
// Fixed, so the same text digests the same in every run and build.
std::uint64_t digest(std::string_view text);

}  // namespace jeq_schema
