#pragma once
// A set of records known by digest and position, open addressed: no
// allocation per entry, so building and dropping it costs little next to
// the node-based sets. Equality beyond the digest is the caller's to say.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace jeq_schema {

class Seen {
 public:
  // Room for `expected` records without growing.
  explicit Seen(std::size_t expected) { slots_.resize(std::bit_ceil(std::max<std::size_t>(16, room_for(expected)))); }

  // Whether an earlier record is equal to this one, as same(position) of the
  // earlier one says; if none, this one is noted at `position`.
  template <class Same>
  bool repeat(std::uint64_t d, std::uint32_t position, const Same& same) {
    return repeat_or_place(d, same, [position] { return position; });
  }
  // The same, the position asked of place() only when this one is noted.
  template <class Same, class Place>
  bool repeat_or_place(std::uint64_t d, const Same& same, const Place& place) {
    if (room_for(used_ + 1) > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    const auto low = std::uint32_t(d);
    for (std::size_t i = low & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.position == empty) {
        s = {low, std::uint32_t(place())};
        ++used_;
        return false;
      }
      if (s.low == low && same(s.position)) return true;
    }
  }

 private:
  static constexpr std::uint32_t empty = UINT32_MAX;
  // Slots for that many records: up to three quarters full, as a batch's
  // tables are held, many at once, beside every record they know.
  static std::size_t room_for(std::size_t records) { return records + records / 3 + 1; }
  // Half the digest: it places the record and filters the calls of same().
  struct Slot {
    std::uint32_t low = 0, position = empty;
  };

  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.position == empty) continue;
      std::size_t i = s.low & mask;
      while (slots_[i].position != empty) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }

  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

// Which of `shards` tables a digest's record goes in, from the high half of
// the digest (a Seen indexes by the low half): a multiply, as a sharded join
// asks it of every record once per shard.
inline std::size_t shard_of(std::uint64_t d, std::size_t shards) {
  return std::size_t(((d >> 32) * shards) >> 32);
}

// Positions over several arrays taken as one: where each array starts.
class Positions {
 public:
  void add(std::size_t size) {
    starts_.push_back(total_);
    total_ += size;
  }
  std::uint32_t at(std::uint32_t array, std::uint32_t index) const { return std::uint32_t(starts_[array] + index); }
  // (array, index) of a position.
  std::pair<std::uint32_t, std::uint32_t> of(std::uint32_t position) const {
    const auto a = std::uint32_t(std::upper_bound(starts_.begin(), starts_.end(), position) - starts_.begin()) - 1;
    return {a, std::uint32_t(position - starts_[a])};
  }

 private:
  std::vector<std::size_t> starts_;
  std::size_t total_ = 0;
};

}  // namespace jeq_schema
