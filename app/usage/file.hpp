#pragma once
// Opening an agent's usage file safely: never through a link, never
// something that is not the regular file whose metadata was taken, never
// blocking on a pipe swapped in meanwhile.
#include <streambuf>

#include "usage.hpp"

namespace app_lib::usage {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd();
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&&) = delete;
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

// The file at `path`, opened for reading when it is still the regular file
// of `stamp` (same device and inode); else a closed Fd.
Fd open_stamped(const fs::path& path, const Stamp& stamp);

// A read-only stream buffer over a descriptor with a buffer of its own.
class FdBuf : public std::streambuf {
 public:
  explicit FdBuf(int fd) : fd_(fd) {}
  bool failed() const { return failed_; }

 protected:
  int_type underflow() override;

 private:
  static constexpr std::size_t kSize = 8192;
  int fd_;
  bool failed_ = false;
  char buffer_[kSize];
};

}  // namespace app_lib::usage
