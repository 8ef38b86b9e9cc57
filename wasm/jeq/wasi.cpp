// The system calls the C and C++ libraries reach for, answered inside the
// module so that its only imports are its own: no environment, a clock that
// stands still, output that goes nowhere, and exit as a trap.
#include <cstdint>

namespace {

constexpr std::int32_t success = 0;
constexpr std::int32_t bad_descriptor = 8;

struct Slice {
  std::uint32_t pointer;
  std::uint32_t length;
};

template <class T>
T* at(std::int32_t address) {
  return reinterpret_cast<T*>(static_cast<std::uintptr_t>(static_cast<std::uint32_t>(address)));
}

}  // namespace

extern "C" {

std::int32_t __imported_wasi_snapshot_preview1_environ_sizes_get(std::int32_t count, std::int32_t size) {
  *at<std::uint32_t>(count) = 0;
  *at<std::uint32_t>(size) = 0;
  return success;
}

std::int32_t __imported_wasi_snapshot_preview1_environ_get(std::int32_t, std::int32_t) { return success; }

std::int32_t __imported_wasi_snapshot_preview1_clock_time_get(std::int32_t, std::int64_t, std::int32_t time) {
  *at<std::uint64_t>(time) = 0;
  return success;
}

std::int32_t __imported_wasi_snapshot_preview1_fd_close(std::int32_t) { return bad_descriptor; }

std::int32_t __imported_wasi_snapshot_preview1_fd_seek(std::int32_t, std::int64_t, std::int32_t, std::int32_t) {
  return bad_descriptor;
}

// Everything written counts as written, so that no writer retries.
std::int32_t __imported_wasi_snapshot_preview1_fd_write(std::int32_t, std::int32_t slices, std::int32_t count,
                                                        std::int32_t written) {
  std::uint32_t total = 0;
  const Slice* slice = at<const Slice>(slices);
  for (std::int32_t i = 0; i < count; ++i) total += slice[i].length;
  *at<std::uint32_t>(written) = total;
  return success;
}

[[noreturn]] void __imported_wasi_snapshot_preview1_proc_exit(std::int32_t) { __builtin_trap(); }
}
