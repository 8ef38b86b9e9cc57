#include "rust/syntax/lines.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace jeq_rust::syntax {

namespace {

bool ascii(std::string_view line) {
  std::size_t i = 0;
  for (std::uint64_t word; i + sizeof word <= line.size(); i += sizeof word) {
    std::memcpy(&word, line.data() + i, sizeof word);
    if ((word & 0x8080808080808080ull) != 0) return false;
  }
  return std::all_of(line.begin() + i, line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

LineIndex::LineIndex(std::string_view text) : text_(text) {
  // Lines are found with memchr and checked eight bytes at a time: this runs over every file.
  starts_.push_back(0);
  for (std::size_t begin = 0;;) {
    const void* nl = begin < text.size() ? std::memchr(text.data() + begin, '\n', text.size() - begin) : nullptr;
    const std::size_t end = nl ? std::size_t(static_cast<const char*>(nl) - text.data()) : text.size();
    ascii_.push_back(ascii(text.substr(begin, end - begin)));
    if (!nl) break;
    begin = end + 1;
    starts_.push_back(static_cast<std::uint32_t>(begin));
  }
  // Every file's index is held until its facts are made: grown by doubling,
  // it would hold up to twice its lines. A copy is cheaper than counting them first.
  if (starts_.capacity() > starts_.size()) std::vector<std::uint32_t>(starts_).swap(starts_);
}

Point LineIndex::at(std::uint32_t row, std::uint32_t byte_col) const {
  if (row >= starts_.size()) return {row + 1, byte_col};
  if (ascii_[row]) return {row + 1, byte_col};
  const std::uint32_t begin = starts_[row];
  const std::uint32_t end = std::min<std::size_t>(begin + std::size_t(byte_col), text_.size());
  std::uint32_t chars = 0;
  for (std::uint32_t i = begin; i < end; ++i)
    if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) ++chars;
  return {row + 1, chars};
}

Point LineIndex::at_byte(std::uint32_t byte) const {
  const auto it = std::upper_bound(starts_.begin(), starts_.end(), byte);
  const auto row = static_cast<std::uint32_t>(it - starts_.begin() - 1);
  return at(row, byte - starts_[row]);
}

}  // namespace jeq_rust::syntax
