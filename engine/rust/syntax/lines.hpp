#pragma once
// Positions in a source text as evidence reports them: lines counted from 1,
// columns counted from 0 in characters (Unicode scalar values), not bytes.
#include <cstdint>
#include <string_view>
#include <vector>

namespace jeq_rust::syntax {

struct Point {
  std::uint32_t line = 0;  // from 1
  std::uint32_t col = 0;   // from 0, in characters
  friend bool operator==(const Point&, const Point&) = default;
};

struct Span {
  Point start;
  Point end;
  friend bool operator==(const Span&, const Span&) = default;
};

// Where each line of one text starts, built once per file so that a byte
// position becomes a character column without rescanning the text.
class LineIndex {
 public:
  LineIndex() = default;
  explicit LineIndex(std::string_view text);

  // row is 0-based as the parser counts it; byte_col the byte offset in that row.
  Point at(std::uint32_t row, std::uint32_t byte_col) const;
  // The same for a byte offset into the whole text.
  Point at_byte(std::uint32_t byte) const;
  std::size_t line_count() const { return starts_.size(); }

 private:
  std::string_view text_;
  std::vector<std::uint32_t> starts_;  // byte offset of each line's start
  std::vector<bool> ascii_;            // line holds only ASCII: byte column == character column
};

}  // namespace jeq_rust::syntax
