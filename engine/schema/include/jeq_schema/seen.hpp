#pragma once
// A set of records known by (digest, batch, record), open addressed: no
// allocation per entry, so building and dropping it costs little next to
// the node-based sets. Equality beyond the digest is the caller's to say.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace jeq_schema {

class Seen {
 public:
  explicit Seen(std::size_t expected) { slots_.resize(std::bit_ceil(std::max<std::size_t>(16, 2 * expected))); }

  // Whether an earlier record is equal to this one, as same(batch, record)
  // of the earlier one says; if none, this one is noted.
  template <class Same>
  bool repeat(std::uint64_t d, std::uint32_t batch, std::uint32_t record, const Same& same) {
    if (2 * (used_ + 1) > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = d & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.batch == UINT32_MAX) {
        s = {d, batch, record};
        ++used_;
        return false;
      }
      if (s.digest == d && same(s.batch, s.record)) return true;
    }
  }

 private:
  struct Slot {
    std::uint64_t digest = 0;
    std::uint32_t batch = UINT32_MAX, record = 0;
  };

  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.batch == UINT32_MAX) continue;
      std::size_t i = s.digest & mask;
      while (slots_[i].batch != UINT32_MAX) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }

  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

}  // namespace jeq_schema
