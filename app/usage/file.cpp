/*
 * Opens a usage file, checks through the open descriptor that it is the stamped one, and feeds its
 * bytes to a stream one buffer at a time.
 */
#include "file.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace app_lib::usage {

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

Fd open_stamped(const fs::path& path, const Stamp& stamp) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd) return fd;
  // Asking the descriptor, not the path, ties the check to the file that will really be read.
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != stamp.device || st.st_ino != stamp.inode)
    return Fd();
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return Fd();
  return fd;
}

FdBuf::int_type FdBuf::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  while (true) {
    const ssize_t n = ::read(fd_, buffer_, kSize);
    if (n > 0) {
      setg(buffer_, buffer_, buffer_ + n);
      return traits_type::to_int_type(*gptr());
    }
    // A signal may interrupt the read before any byte arrives; that is neither an end nor a
    // failure.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed_ = true;
    return traits_type::eof();
  }
}

}  // namespace app_lib::usage
