#pragma once
// Text that holds a secret (token, verifier, state, code, request bytes that
// carry them). Every buffer it ever owned is zeroed before release: growth
// goes through a wiping allocator, and the inline small-string storage is
// zeroed on destruction and after a move.
#include <openssl/crypto.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace app_lib::loopback {

template <typename T>
struct Wiping {
  using value_type = T;
  Wiping() = default;
  template <typename U>
  Wiping(const Wiping<U>&) noexcept {}
  T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept {
    OPENSSL_cleanse(p, n * sizeof(T));
    std::allocator<T>{}.deallocate(p, n);
  }
  template <typename U>
  bool operator==(const Wiping<U>&) const noexcept {
    return true;
  }
};

class Secret {
 public:
  using String = std::basic_string<char, std::char_traits<char>, Wiping<char>>;

  Secret() = default;
  explicit Secret(std::string_view text) : s_(text.data(), text.size()) {}
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  Secret(Secret&& other) noexcept : s_(std::move(other.s_)) { other.wipe(); }
  Secret& operator=(Secret&& other) noexcept {
    if (this != &other) {
      wipe();
      s_ = std::move(other.s_);
      other.wipe();
    }
    return *this;
  }
  ~Secret() { wipe(); }

  // Zeroes the whole storage, spare capacity included, and empties the text.
  void wipe() noexcept {
    OPENSSL_cleanse(s_.data(), s_.capacity());
    s_.clear();
  }

  void reserve(std::size_t n) { s_.reserve(n); }
  void push_back(char c) { s_.push_back(c); }
  void append(std::string_view text) { s_.append(text.data(), text.size()); }
  Secret& operator+=(std::string_view text) {
    append(text);
    return *this;
  }

  std::string_view view() const { return {s_.data(), s_.size()}; }
  const char* c_str() const { return s_.c_str(); }
  char* data() { return s_.data(); }
  std::size_t size() const { return s_.size(); }
  bool empty() const { return s_.empty(); }
  bool ends_with(std::string_view tail) const { return view().ends_with(tail); }

 private:
  String s_;
};

// Compares two secrets without a timing that depends on where they differ.
inline bool same_secret(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace app_lib::loopback
