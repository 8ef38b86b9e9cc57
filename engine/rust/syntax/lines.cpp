#include "rust/syntax/lines.hpp"

#include <algorithm>

namespace jeq_rust::syntax {

LineIndex::LineIndex(std::string_view text) : text_(text) {
  starts_.push_back(0);
  bool ascii = true;
  for (std::uint32_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) ascii = false;
    if (c == '\n') {
      ascii_.push_back(ascii);
      starts_.push_back(i + 1);
      ascii = true;
    }
  }
  ascii_.push_back(ascii);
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
