#pragma once
// A list of records kept in blocks, each block one vector: a writer's
// batches become blocks whole, so joining them moves no record and makes no
// room on the joining thread, and a block's records are freed at once.
#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

namespace jeq_store::facts {

template <class T>
class Records {
  template <bool Const>
  class Cursor {
    using Blocks = std::conditional_t<Const, const std::vector<std::vector<T>>, std::vector<std::vector<T>>>;

   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = std::conditional_t<Const, const T*, T*>;
    using reference = std::conditional_t<Const, const T&, T&>;

    Cursor() = default;
    Cursor(Blocks* blocks, std::size_t block, std::size_t at) : blocks_(blocks), block_(block), at_(at) { settle(); }
    reference operator*() const { return (*blocks_)[block_][at_]; }
    pointer operator->() const { return &**this; }
    Cursor& operator++() {
      ++at_;
      settle();
      return *this;
    }
    Cursor operator++(int) {
      Cursor was = *this;
      ++*this;
      return was;
    }
    friend bool operator==(const Cursor& a, const Cursor& b) { return a.block_ == b.block_ && a.at_ == b.at_; }

   private:
    // Past empty blocks, so that the end is always (blocks, 0).
    void settle() {
      while (blocks_ && block_ < blocks_->size() && at_ == (*blocks_)[block_].size()) {
        ++block_;
        at_ = 0;
      }
    }
    Blocks* blocks_ = nullptr;
    std::size_t block_ = 0, at_ = 0;
  };

 public:
  using value_type = T;
  using iterator = Cursor<false>;
  using const_iterator = Cursor<true>;

  Records() = default;
  Records(std::initializer_list<T> items) : Records(std::vector<T>(items)) {}
  explicit Records(std::vector<T> items) { add_block(std::move(items)); }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  iterator begin() { return {&blocks_, 0, 0}; }
  iterator end() { return {&blocks_, blocks_.size(), 0}; }
  const_iterator begin() const { return {&blocks_, 0, 0}; }
  const_iterator end() const { return {&blocks_, blocks_.size(), 0}; }

  // By position over all blocks; a look-up among the blocks' starts.
  const T& operator[](std::size_t i) const {
    const auto b = std::size_t(std::upper_bound(starts_.begin(), starts_.end(), i) - starts_.begin()) - 1;
    return blocks_[b][i - starts_[b]];
  }
  T& operator[](std::size_t i) { return const_cast<T&>(std::as_const(*this)[i]); }
  const T& at(std::size_t i) const { return (*this)[i]; }
  const T& front() const { return *begin(); }
  const T& back() const { return (*this)[size_ - 1]; }

  // One more at the end, in the last block.
  void push_back(T item) {
    if (blocks_.empty()) add_block({});
    blocks_.back().push_back(std::move(item));
    ++size_;
  }
  // Room in the last block for `more` besides what the list holds, at least
  // doubling it, so that lists joined one after another move their records
  // only a few times.
  void reserve_more(std::size_t more) {
    if (blocks_.empty()) add_block({});
    auto& last = blocks_.back();
    if (last.capacity() - last.size() < more) last.reserve(std::max(last.size() + more, 2 * last.capacity()));
  }
  // A block taken whole, after what the list holds.
  void add_block(std::vector<T> block) {
    starts_.push_back(size_);
    size_ += block.size();
    blocks_.push_back(std::move(block));
  }
  void clear() { *this = Records(); }

  // The blocks, for work spread over them; a caller that changes their
  // sizes calls recount() after.
  std::vector<std::vector<T>>& blocks() { return blocks_; }
  const std::vector<std::vector<T>>& blocks() const { return blocks_; }
  void recount() {
    size_ = 0;
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
      starts_[b] = size_;
      size_ += blocks_[b].size();
    }
  }

  friend bool operator==(const Records& a, const Records& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }
  friend bool operator==(const Records& a, const std::vector<T>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  std::vector<std::vector<T>> blocks_;
  std::vector<std::size_t> starts_;  // where each block starts among all
  std::size_t size_ = 0;
};

}  // namespace jeq_store::facts
