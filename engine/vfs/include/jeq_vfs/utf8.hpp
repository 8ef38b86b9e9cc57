#pragma once
// Strict UTF-8 checks for texts that come from the file system.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace jeq_vfs::utf8 {

// Well-formed UTF-8: no overlong forms, surrogates or code points past U+10FFFF.
bool valid(std::string_view bytes);

// Where a text stops being UTF-8: the bytes before `at` are well-formed; the
// ill-formed sequence there is `length` bytes long, or 0 when the text ends
// in the middle of a sequence.
struct Fault {
  std::size_t at = 0;
  std::size_t length = 0;
  friend bool operator==(const Fault&, const Fault&) = default;
};
std::optional<Fault> first_fault(std::string_view bytes);

// "invalid utf-8 sequence of {length} bytes from index {at}", or
// "incomplete utf-8 byte sequence from index {at}" for a cut-off sequence.
std::string describe(const Fault& fault);

// The bytes with each maximal ill-formed subsequence replaced by U+FFFD.
std::string lossy(std::string_view bytes);
// The same, keeping the bytes' own storage when they are well-formed.
std::string lossy_moved(std::string bytes);

}  // namespace jeq_vfs::utf8
